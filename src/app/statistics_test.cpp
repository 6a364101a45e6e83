/*
 * Drives the statistics through their public interface and checks the requests that reach a local
 * capture server, so the path from a call to the encoded hit is covered. The fixture replaces the
 * clock and the timer: a test moves time with Advance and runs the pending timer with Fire, and
 * neither does the other's work. Sending still happens on real threads, so a test collects the
 * requests through Hits, which waits for them. Each test begins with Build, which creates the
 * settings store and the statistics.
 */
#include "app/hooks/statistics.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "app/crashes.h"
#include "app/fixtures_test.h"
#include "platform/metrika/capture_server_test.h"

namespace dravo::app_test {
// noinline keeps a body at an address of its own, which the crash test writes into a dump. It
// stands outside the unnamed namespace, and its qualified name is what that test expects in the
// hit.
__attribute__((noinline)) int Culprit(int x) { return x * 5 + 2; }
}  // namespace dravo::app_test

namespace dravo::app {
namespace {

using metrika::testing::CaptureServer;
using metrika::testing::QueryOf;
using testing::CountLogged;
using testing::FileLogger;
using testing::TempDir;

// A map, so that a parameter missing from the request reads as an empty string and fails its
// comparison.
std::map<std::string, std::string> Params(const metrika::testing::CapturedRequest& r) {
  auto q = QueryOf(r.target);
  return {q.begin(), q.end()};
}

// Statistics over a private settings file, a capture server, a clock the test moves and a timer
// the test fires.
class StatisticsTest : public ::testing::Test {
 protected:
  // Must run before anything else in a test, since statistics_ is null until then. The default
  // version has no dash, so its channel comes from the settings.
  void Build(std::string counter = "123456789", std::string version = "2.0.0") {
    auto loaded = config::Store::Load(dir_.path() / "settings.json");
    ASSERT_TRUE(loaded.store);
    store_ = std::move(loaded.store);
    StatisticsOptions options;
    options.counter = std::move(counter);
    options.token = "00000000-0000-0000-0000-000000000000";
    options.endpoint = server_.URL();
    options.version = std::move(version);
    options.now = [this] {
      std::lock_guard lock(mu_);
      return now_;
    };
    // Holds one pending timer at most and keeps its delay for the tests to check. Nothing runs by
    // itself; Fire makes the call.
    options.after = [this](std::chrono::nanoseconds d, std::function<void()> fn) {
      std::lock_guard lock(mu_);
      timer_ = std::move(fn);
      delay_ = d;
      ++timers_;
      const int mine = timers_;
      return [this, mine] {
        std::lock_guard held(mu_);
        // Clears only its own timer: cancelling the first after a second was set leaves the second
        // pending.
        if (timers_ == mine) timer_ = nullptr;
      };
    };
    options.os_version = [] { return "6.1.0"; };
    statistics_ = NewStatistics(*store_, FileLogger(dir_.path() / "logs"), std::move(options));
  }
  void Advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }
  bool TimerPending() {
    std::lock_guard lock(mu_);
    return timer_ != nullptr;
  }
  // Doesn't move the clock, so a test that needs time to pass calls Advance first.
  void Fire() {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      // Taken out under the lock but called after it is released: the tick sets the next timer
      // through options.after, which locks mu_ again. The exchange also means that TimerPending
      // afterwards speaks of a new timer.
      fn = std::exchange(timer_, nullptr);
    }
    ASSERT_TRUE(fn);
    fn();
  }
  // Waits for the hits in flight: settles after `count` requests.
  std::vector<metrika::testing::CapturedRequest> Hits(std::size_t count) {
    server_.WaitFor(count, std::chrono::seconds(10));
    // Gives a surplus hit time to arrive, so that the size checks catch too many as well as too
    // few. Hits(0) relies on this pause alone. The result holds the requests since the test began,
    // not just the new ones.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return server_.Requests();
  }

  TempDir dir_;
  CaptureServer server_;
  std::unique_ptr<config::Store> store_;
  std::unique_ptr<Statistics> statistics_;
  std::mutex mu_;
  // Any instant other than base::Time{} will do: that value means "no hit yet" in the statistics.
  base::Time now_ = base::FromUnixMillis(1'700'000'000'000);
  std::function<void()> timer_;
  std::chrono::nanoseconds delay_{};
  // Counts the timers set, and its value also identifies the latest one for the cancel function.
  int timers_ = 0;
};

TEST_F(StatisticsTest, NothingBeforeConsentThenTheLastSectionAndTheActivityTimer) {
  Build();
  statistics_->SetActive(true);
  statistics_->OpenSection("traffic");
  statistics_->OpenSection("mocks");
  // The position is well formed, so it is the missing consent that refuses it.
  EXPECT_FALSE(statistics_->ReportInterfaceError("app.js:1:2"));
  EXPECT_EQ(Hits(0).size(), 0u);
  EXPECT_FALSE(TimerPending());
  EXPECT_EQ(statistics_->State(), (StatisticsState{true, "unknown"}));

  auto granted = statistics_->SetConsent(true);
  ASSERT_TRUE(granted) << granted.error().Message();
  EXPECT_EQ(*granted, (StatisticsState{true, "granted"}));
  const std::string id = store_->Current().statistics.install_id;
  EXPECT_FALSE(id.empty());
  auto hits = Hits(1);
  // Two sections were opened before the grant, yet one view is sent, for the later one.
  ASSERT_EQ(hits.size(), 1u);
  auto view = Params(hits[0]);
  EXPECT_EQ(view["t"], "pageview");
  EXPECT_EQ(view["dl"], "https://varnholt.example/dravo/mocks");
  EXPECT_EQ(view["dt"], "Mocks");
  EXPECT_EQ(view["cid"], id);
  EXPECT_EQ(view["params"], R"({"app":"dravo","version":"2.0.0","channel":"stable","os":"Linux",)"
                            R"("osVersion":"6.1.0","arch":"amd64","lang":"ru"})");
  EXPECT_LE(hits[0].target.size(), 2048u);
  ASSERT_TRUE(TimerPending());
  EXPECT_EQ(delay_, std::chrono::minutes(5));

  // The same section again, and one not in the table, send nothing.
  statistics_->OpenSection("mocks");
  statistics_->OpenSection("nowhere");
  // Still the one view from the grant, as Hits counts from the start of the test.
  EXPECT_EQ(Hits(1).size(), 1u);

  // The timer sends the activity and starts again.
  Advance(std::chrono::minutes(5));
  // Five minutes since the view is less than the 30 of a visit, so the tick sends the activity
  // alone, without another view.
  Fire();
  hits = Hits(2);
  ASSERT_EQ(hits.size(), 2u);
  auto active = Params(hits[1]);
  EXPECT_EQ(active["t"], "event");
  EXPECT_EQ(active["ea"], "active");
  EXPECT_EQ(active["dl"], "https://varnholt.example/dravo/mocks");
  EXPECT_TRUE(TimerPending());

  // Withdrawing: denied, no installation number, no timer; a new grant makes a new number.
  auto denied = statistics_->SetConsent(false);
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->consent, "denied");
  EXPECT_EQ(store_->Current().statistics.install_id, "");
  EXPECT_FALSE(TimerPending());
  ASSERT_TRUE(statistics_->SetConsent(true));
  EXPECT_NE(store_->Current().statistics.install_id, id);
}

TEST_F(StatisticsTest, FocusKeepsTheTimerAndAVisitExpiresAfterThirtyMinutes) {
  Build();
  statistics_->OpenSection("notes");
  ASSERT_TRUE(statistics_->SetConsent(true));
  EXPECT_FALSE(TimerPending()) << "an inactive window keeps no timer";
  statistics_->SetActive(true);
  ASSERT_TRUE(TimerPending());
  // The one hit is the view sent by the grant. Activating at the same instant finds a visit 0
  // minutes old.
  EXPECT_EQ(Hits(1).size(), 1u) << "the visit is young: no second view";
  statistics_->SetActive(false);
  EXPECT_FALSE(TimerPending());
  Advance(std::chrono::minutes(10));
  statistics_->SetActive(true);
  // Ten minutes after the view the visit still lasts, so the return sends nothing and last_hit_
  // stays where it was.
  EXPECT_EQ(Hits(1).size(), 1u);
  statistics_->SetActive(false);
  Advance(std::chrono::minutes(40));
  // 10 and 40 minutes make 50 since the only hit, past the 30 of a visit, so the return itself
  // sends a view.
  statistics_->SetActive(true);
  auto hits = Hits(2);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(Params(hits[1])["t"], "pageview");
  EXPECT_EQ(Params(hits[1])["dl"], "https://varnholt.example/dravo/notes");
  // After 30 minutes of silence the timer sends the view again before the activity.
  Advance(std::chrono::minutes(31));
  // 31 minutes after that view the tick finds the visit expired and adds two hits, 4 in all. Their
  // order can be checked because one task sends both.
  Fire();
  hits = Hits(4);
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(Params(hits[2])["t"], "pageview");
  EXPECT_EQ(Params(hits[3])["ea"], "active");
}

TEST_F(StatisticsTest, CrashHitsAreLimited) {
  Build();
  // No section is open, so the grant sends no view and the hits counted below are crashes alone.
  ASSERT_TRUE(statistics_->SetConsent(true));
  // Invalid positions and kinds are ignored.
  for (std::string bad : {"app.ts:1:2", "my app.js:1:2", "app.js:12345678:1", "app.js:1", ""}) {
    // In the order of the list: a wrong extension, a space in the name, a line number of 8 digits,
    // no column, and an empty text.
    EXPECT_FALSE(statistics_->ReportInterfaceError(bad)) << bad;
  }
  // "core" is reserved for the crash of an earlier run and can't be reported through this method.
  EXPECT_FALSE(statistics_->ReportCrash("core", "dravo::x"));
  EXPECT_FALSE(statistics_->ReportCrash("core-panic", "bad<location>"));
  // Six within ten seconds: one.
  int sent = 0;
  for (int i = 0; i < 6; ++i)
    sent += statistics_->ReportInterfaceError("index-a" + std::to_string(i) + ".js:1:2");
  // The clock stands still in the loop, so the first report passes and the other five are 0
  // seconds after it.
  EXPECT_EQ(sent, 1);
  // Eleven seconds apart: five in all; the same text twice: once.
  for (int i = 0; i < 6; ++i) {
    Advance(std::chrono::seconds(11));
    sent += statistics_->ReportCrash("core-panic", "api/S" + std::to_string(i));
  }
  // One interface error and "api/S0" to "api/S3" make 5; "api/S4" and "api/S5" are refused by the
  // limit though their spacing is right.
  EXPECT_EQ(sent, 5);
  auto hits = Hits(5);
  ASSERT_EQ(hits.size(), 5u);
  // Hits go on tasks of their own: they may arrive in any order.
  int ui = 0;
  for (const auto& hit : hits) {
    auto params = Params(hit);
    EXPECT_EQ(params["ea"], "crash");
    ui +=
        params["params"].find(R"("crash":{"ui":{"index-a0.js:1:2":"2.0.0"}})") != std::string::npos;
  }
  EXPECT_EQ(ui, 1);
}

TEST_F(StatisticsTest, WithoutCounterAndTokenStatisticsAreUnavailable) {
  // The token is still given, so a missing counter alone makes the statistics unavailable.
  Build("");
  EXPECT_FALSE(statistics_->State().available);
  auto granted = statistics_->SetConsent(true);
  ASSERT_FALSE(granted);
  EXPECT_TRUE(granted.error().Is(kStatisticsUnavailable));
  EXPECT_EQ(granted.error().Message(), "usage statistics are unavailable in this build");
  // Refusing must work where granting can't, and must be stored.
  auto denied = statistics_->SetConsent(false);
  ASSERT_TRUE(denied);
  EXPECT_EQ(store_->Current().statistics.consent, "denied");
}

TEST_F(StatisticsTest, ChannelsAndTheEnvironment) {
  struct Case {
    std::string version, settings, want;
  } cases[] = {{"1.0.0-beta.2", "stable", "beta"},
               {"1.0.0-dev", "stable", "dev"},
               {"1.0.0", "beta", "beta"},
               {"1.0.0-rc1", "stable", "stable"},
               {"1.0.0-rc-beta", "stable", "stable"}};
  // The last two cases show that only the start of the suffix counts: "rc1" and "rc-beta" leave
  // the settings' channel in force.
  for (const auto& c : cases) EXPECT_EQ(StatisticsChannel(c.version, c.settings), c.want);

  ::setenv("VARNHOLT_METRIKA_COUNTER", "42", 1);
  ::setenv("VARNHOLT_METRIKA_TOKEN", "", 1);
  ::setenv("VARNHOLT_METRIKA_ENDPOINT", "https://example.com/collect", 1);
  auto options = StatisticsFromEnvironment(FileLogger(dir_.path() / "env-logs"));
  EXPECT_EQ(options.counter, "42");
  EXPECT_EQ(options.token, "") << "an empty variable gives the built-in token, empty here";
  EXPECT_EQ(options.endpoint, "") << "only loopback endpoints replace the service";
  ::setenv("VARNHOLT_METRIKA_ENDPOINT", "http://127.0.0.1:9/collect", 1);
  EXPECT_EQ(StatisticsFromEnvironment({}).endpoint, "http://127.0.0.1:9/collect");
  // The environment belongs to the whole process, so the variables are removed for the tests that
  // follow.
  for (const char* name :
       {"VARNHOLT_METRIKA_COUNTER", "VARNHOLT_METRIKA_TOKEN", "VARNHOLT_METRIKA_ENDPOINT"}) {
    ::unsetenv(name);
  }
}

TEST_F(StatisticsTest, CloseCancelsHitsInFlightWithoutALogLine) {
  Build();
  server_.Delay(std::chrono::seconds(4));
  statistics_->OpenSection("traffic");
  ASSERT_TRUE(statistics_->SetConsent(true));
  // The request must have reached the server before Close, otherwise there would be no hit in
  // flight to cancel.
  server_.WaitFor(1);
  const auto start = std::chrono::steady_clock::now();
  statistics_->Close();
  // The server holds its answer for 4 seconds, so ending within 3 shows that Close cancels the hit
  // and doesn't wait for the reply.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(CountLogged(dir_.path() / "logs", "statistics not sent"), 0);
  EXPECT_FALSE(statistics_->ReportCrash("core-panic", "api/S"));
  statistics_->OpenSection("notes");
  // The one request is the view from before Close; the crash and the section opened afterwards
  // added none.
  EXPECT_EQ(Hits(1).size(), 1u);
}

// The previous run's crash file: one "core" crash with that run's version and channel, then
// the file is armed again; without consent nothing is sent and the file goes.
TEST_F(StatisticsTest, CrashesSendTheLastRunsCrashAndFollowTheConsent) {
  Build();
  const auto path = dir_.path() / "crash.log";
  auto write_crash = [&] {
    // Version and channel differ from this run's "2.0.0" and "stable", so the hit shows which of
    // the two it was built from. Opening the file this way replaces what it held.
    std::ofstream(path) << "Varnholt Dravo crash.log\nversion: 1.9.0\nchannel: beta\n\n";
  };
  // One entry for each call of the replaced hooks: true with "version channel" for arm, false for
  // disarm.
  std::vector<std::pair<std::string, bool>> calls;
  auto make = [&] {
    auto crashes =
        std::make_unique<Crashes>(*statistics_, dir_.path(), FileLogger(dir_.path() / "logs"));
    crashes->arm = [&](const std::string& p, const crash::Header& h) -> l10n::Result<void> {
      calls.emplace_back(h.version + " " + h.channel, true);
      // Leaves a file behind, so that its existence tells whether the last call armed or disarmed.
      std::ofstream(p) << h.String();
      return {};
    };
    crashes->disarm = [&](const std::string& p) -> l10n::Result<void> {
      calls.emplace_back("", false);
      std::filesystem::remove(p);
      return {};
    };
    return crashes;
  };
  {
    // No consent: the file is taken and removed, nothing sent, nothing armed.
    write_crash();
    auto crashes = make();
    crashes->Start();
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].second);
    // Granting arms at once, with this run's header; withdrawing deletes.
    calls.clear();
    ASSERT_TRUE(statistics_->SetConsent(true));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "2.0.0 stable");
    EXPECT_TRUE(std::filesystem::exists(path));
    ASSERT_TRUE(statistics_->SetConsent(false));
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  // The grant above sent nothing either, since no section is open in this test; the hits counted
  // from here on are crashes.
  EXPECT_EQ(Hits(0).size(), 0u);

  ASSERT_TRUE(statistics_->SetConsent(true));
  // A dump whose culprit is a library function, as the parser reads it.
  write_crash();
  std::ofstream(path, std::ios::app)
      << "fatal 11 SIGSEGV\nprogram 1 1.1\nthread 9\nframe /no/such/libc.so.6 0x10\nend\n";
  calls.clear();
  auto crashes = make();
  crashes->Start();
  // Unresolvable frames give no location: nothing sent, armed again.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].second);
  EXPECT_EQ(Hits(0).size(), 0u);
  // A dump whose culprit is a function of this very program.
  Dl_info info{};
  auto* fn = reinterpret_cast<void*>(&app_test::Culprit);
  ASSERT_NE(dladdr(fn, &info), 0);
  struct stat st {};
  // The dump names its program by size and modification time, so both are read from the running
  // executable.
  stat("/proc/self/exe", &st);
  std::ostringstream dump;
  // The frame holds an offset from the load base, not an absolute address. The 2 added to it puts
  // the address inside Culprit, past its first byte.
  dump << "fatal 11 SIGSEGV\nprogram " << st.st_size << " " << st.st_mtim.tv_sec << "."
       << st.st_mtim.tv_nsec << "\nthread 9\nframe "
       << std::filesystem::read_symlink("/proc/self/exe").string() << " 0x" << std::hex
       << (reinterpret_cast<std::uintptr_t>(fn) - reinterpret_cast<std::uintptr_t>(info.dli_fbase) +
           2)
       << "\nend\n";
  write_crash();
  std::ofstream(path, std::ios::app) << dump.str();
  crashes = make();
  crashes->Start();
  auto hits = Hits(1);
  ASSERT_EQ(hits.size(), 1u);
  auto core = Params(hits[0]);
  EXPECT_EQ(core["ea"], "crash");
  // Version and channel come from the crash file, while the system, its version and the language
  // are those of this run.
  EXPECT_EQ(core["params"],
            R"({"app":"dravo","version":"1.9.0","channel":"beta","os":"Linux","osVersion":"6.1.0",)"
            R"("arch":"amd64","lang":"ru","crash":{"core":{"dravo::app_test::Culprit":"1.9.0"}}})");
  EXPECT_TRUE(std::filesystem::exists(path)) << "armed again";

  // Accepted although the clock hasn't moved since the core crash: that one went past the limits
  // of ReportCrash and doesn't count for the spacing.
  EXPECT_TRUE(crashes->ReportPanic("api/TrafficService.List"));
  hits = Hits(2);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_THAT(
      Params(hits[1])["params"],
      ::testing::HasSubstr(R"("crash":{"core-panic":{"api/TrafficService.List":"2.0.0"}})"));
}

}  // namespace
}  // namespace dravo::app
