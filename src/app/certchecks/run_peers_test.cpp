// Certificate check runs on a real workspace against openssl peers and the loopback stand-in of
// the root-store sources; the probes reach the peers through the resolver seam.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "app/certchecks/fake_roots_test.h"
#include "app/certchecks/folder_workspace_test.h"
#include "app/certchecks/refresh.h"
#include "app/certchecks/service.h"
#include "app/shared/errors.h"
#include "base/event_hub.h"
#include "domain/certcheck/errors.h"
#include "l10n/lang.h"
#include "platform/egress/policy.h"
#include "platform/rootstores/catalogue.h"
#include "platform/rootstores/https_server_test.h"
#include "platform/rootstores/sources.h"
#include "platform/storage/vault/cert_sets.h"
#include "platform/tlsprobe/peers_test_support.h"
#include "testing/command.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

using namespace std::chrono_literals;
using dravo::testing::Quoted;
using tlsprobe::test::Peer;
using tlsprobe::test::RawServer;
using tlsprobe::test::TlsServer;

// An upper limit for waits that normally end much sooner; it is used up only when the awaited
// event does not come.
constexpr auto kPatience = 60s;
// Has no cancel of its own: the tests end work through Cancel, CancelRefresh or Stop.
const base::Context kCtx = base::Context::Background();

std::string PathOf(const std::string& address) {
  const auto authority = address.find("://") + 3;
  return address.substr(address.find('/', authority));
}

// The stand-in of the three root-store sources on "localhost", so that its host name also goes
// through the resolver seam as the reference host, and the TLS peers of the hosts.
struct Peers {
  // Declared first and so destroyed last, after the server that was built from it.
  rootstores::test::TestPKI pki;
  std::unique_ptr<rootstores::test::HttpsServer> stores;
  std::vector<std::unique_ptr<Peer>> hosts;

  // The steps depend on each other: the certificate for localhost must exist before the server
  // starts, and the server must run before Use can name its port.
  Peers() {
    const auto d = [&](const std::string& file) { return Quoted(file); };
    // TLS clients match the host name against the subject alternative name, so the common name in
    // the request below is not enough.
    dravo::testing::WriteFile(std::filesystem::path(pki.Cert("localhost") + ".ext"),
                              "subjectAltName=DNS:localhost\n");
    rootstores::test::Run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
                          d(pki.Key("localhost")));
    rootstores::test::Run("openssl req -new -key " + d(pki.Key("localhost")) +
                          " -subj /CN=localhost -out " + d(pki.Cert("localhost") + ".csr"));
    // Signing a request does not copy its extensions by default, so the alternative name is passed
    // again through -extfile. The test CA signs, and the same CA is later given to the downloads
    // as their trust anchor.
    rootstores::test::Run("openssl x509 -req -in " + d(pki.Cert("localhost") + ".csr") + " -CA " +
                          d(pki.CA()) + " -CAkey " + d(pki.Key("ca")) +
                          " -CAcreateserial -days 30 -extfile " +
                          d(pki.Cert("localhost") + ".ext") + " -out " + d(pki.Cert("localhost")));
    stores = std::make_unique<rootstores::test::HttpsServer>(pki, "localhost");

    // Every Android store trusts the probes' test root.
    const tlsprobe::test::Pki& probes = tlsprobe::test::Certificates();
    dravo::testing::TempDir work("certchecks-archive");
    const std::string archive = rootstores::test::TarGz(work.path(), {probes.File("root.pem")});
    // Comes before the catalogue addresses are asked for, so that the sources variable is already
    // set then.
    Use();
    for (const auto& version : rootstores::AndroidVersions())
      stores->Put(PathOf(version.ArchiveURL()), archive);
    // The iOS pages and the open list, which a refresh downloads whatever the sets choose.
    std::vector<std::string> listed;
    // Gives 16 x 16 = 256 distinct entries of 62 + 2 = 64 hex digits, the length of a SHA-256
    // fingerprint. For A and 3 the entry is 62 times A followed by 33.
    for (char digit : std::string_view("0123456789ABCDEF"))
      for (char other : std::string_view("0123456789ABCDEF"))
        listed.push_back(std::string(62, digit) + std::string(2, other));
    const std::string page = rootstores::test::ApplePage(listed, {});
    for (const auto& version : rootstores::IOSVersions()) stores->Put(PathOf(version.url), page);
    stores->Put(PathOf(rootstores::OpenRootsURL()), rootstores::test::PackageBundle());

    const std::string chain = probes.File("inter.pem");
    // Starts a peer that presents the named certificate with its key; with_chain decides whether
    // it also sends the intermediate.
    const auto leaf = [&](const std::string& name, bool with_chain) {
      std::vector<std::string> extra;
      if (with_chain) extra = {"-cert_chain", chain};
      hosts.push_back(std::make_unique<Peer>(
          TlsServer(probes.File(name + ".pem"), probes.File(name + ".key"), extra)));
    };
    // The order is fixed, since the tests address the peers by index: 0 valid, 1 expired, 2 wrong
    // name, 3 self-signed, 4 valid without its intermediate. Add a new peer at the end.
    leaf("valid", true);
    leaf("expired", true);
    leaf("wrongname", true);
    leaf("selfsigned", false);
    leaf("valid", false);  // the leaf without its intermediate
  }

  // Takes the port after the last colon of the server's base and points the sources variable at
  // localhost instead of the base's own host, because the certificate is issued for that name. It
  // is called again before each test, so a changed variable does not carry over.
  void Use() const {
    ::setenv(std::string(rootstores::kSourcesVariable).c_str(),
             ("https://localhost:" + stores->Base().substr(stores->Base().rfind(':') + 1)).c_str(),
             1);
  }
  int Port(std::size_t host) const { return hosts.at(host)->port(); }
};

// Built once per suite, since starting the servers and issuing certificates is slow. A plain
// pointer lets the suite teardown stop the peers at a known moment and not during static
// destruction. GoogleTest runs the suite hooks for the derived fixture too, so that suite gets
// peers of its own.
Peers* peers = nullptr;

class CertCheckRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peers = new Peers(); }
  static void TearDownTestSuite() {
    delete peers;
    peers = nullptr;
    ::unsetenv(std::string(rootstores::kSourcesVariable).c_str());
  }

  void SetUp() override {
    // The tests compare English texts, so the language must be set before the service is built or
    // run.
    l10n::Set("en");
    peers->Use();
    session_ = std::make_shared<FolderWorkspace>(dir_.path() / "space");
    CertChecksDeps deps;
    deps.monitoring.product = {.name = "Varnholt Dravo", .version = "1.2.3"};
    // Captures the shared offset itself and not the fixture, so the clock stays valid for as long
    // as the service keeps the function.
    deps.monitoring.now = [ahead = ahead_] { return base::Now() + ahead->load(); };
    deps.monitoring.events = events_;
    // Sends every name to the loopback address, "probe.test" and "localhost" alike. With offline_
    // set every lookup fails, the reference host's included, and that is how a test imitates a
    // lost network.
    deps.monitoring.resolver =
        [offline = offline_](std::string_view) -> l10n::Result<std::vector<network::Address>> {
      if (offline->load()) return std::unexpected(l10n::Error::Plain("no such host"));
      return std::vector<network::Address>{*network::Address::Parse("127.0.0.1")};
    };
    // Lies in the test's own folder, so each test starts without saved copies and its first run
    // has to download.
    deps.stores_dir = dir_.path() / "trust-stores";
    deps.workspace = [session = session_]() -> l10n::Result<std::shared_ptr<CertCheckWorkspace>> {
      return session;
    };
    checks_ = NewCertChecks(deps, {.prober = nullptr,
                                   .roots = FetchedRootsFactory(
                                       deps.stores_dir, "VarnholtDravo/1.2.3", peers->pki.CA())});
    // The listener may be called on a thread of the run, hence the lock around seen_ and the
    // wake-up for WaitFor.
    heard_ = events_->Subscribe<CertCheckProgress>([this](const CertCheckProgress& progress) {
      std::lock_guard lock(mu_);
      seen_.push_back(progress);
      cv_.notify_all();
    });
  }

  void TearDown() override {
    // Members are destroyed in reverse order, so seen_ and cv_ would go before heard_ and checks_.
    // Ending the service here keeps a late record from reaching a listener whose members are gone.
    checks_.reset();
    // The language is shared by the whole process, and a test that stops early may leave Russian
    // set.
    l10n::Set("en");
  }

  // Saves a set under a fresh id: the first is "set-1" named "Shop 1". The limits matter to the
  // expected values: API 30 is Android 11, which appears as "Android 11+" in the problems, and a
  // warning period of 30 days covers the 30-day test leaves, so even the valid peer counts as
  // expiring.
  certcheck::SetID AddSet(const std::vector<int>& ports, std::string min_ios = "") {
    vault::CertSetEntry entry;
    ++sets_;
    entry.id = certcheck::SetID("set-" + std::to_string(sets_));
    entry.name = "Shop " + std::to_string(sets_);
    entry.min_android_api = 30;
    entry.min_ios = std::move(min_ios);
    entry.expiry_warn_days = 30;
    // All hosts share one name and differ by port, so the expected problems tell the peers apart
    // by port.
    for (int port : ports) entry.hosts.push_back(certcheck::Host{"probe.test", port, ""});
    auto saved = session_->CertSets().Save(kCtx, "", entry);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value;
    // after a failed save the caller gets an empty id.
    EXPECT_TRUE(saved) << saved.error().Message();
    return saved ? saved->id : certcheck::SetID();
  }
  std::vector<int> FivePorts() const {
    std::vector<int> ports;
    for (std::size_t i = 0; i < 5; ++i) ports.push_back(peers->Port(i));
    return ports;
  }

  // Reads the saved entry and changes its hosts alone, so the schedule, limits and folder stay as
  // they were. A failed ASSERT leaves this helper but not the calling test.
  void SetHosts(const certcheck::SetID& id, const std::vector<int>& ports) {
    auto entry = session_->CertSets().Get(kCtx, id);
    ASSERT_TRUE(entry) << entry.error().Message();
    entry->hosts.clear();
    for (int port : ports) entry->hosts.push_back(certcheck::Host{"probe.test", port, ""});
    auto saved = session_->CertSets().Save(kCtx, entry->folder, *entry);
    ASSERT_TRUE(saved) << saved.error().Message();
  }
  // Call this before a new run that WaitFor shall observe; otherwise a record of an earlier run
  // can satisfy the wait at once.
  void Forget() {
    std::lock_guard lock(mu_);
    seen_.clear();
  }
  // Returns a copy made under the lock, so a test can walk through it while more records arrive.
  std::vector<CertCheckProgress> Seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  // Looks at all records since the last Forget, not just at new ones, so a record that came before
  // the call is found too. Returns false when the patience runs out.
  bool WaitFor(const std::function<bool(const CertCheckProgress&)>& match) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kPatience,
                        [&] { return std::any_of(seen_.begin(), seen_.end(), match); });
  }
  // Reads the database with the sqlite3 command, independently of the service's own connection.
  // Columns are separated by "|" and each row ends with a newline, hence expected values such as
  // "0\n".
  std::string Sql(const std::string& query) const {
    return dravo::testing::Shell("sqlite3 " + Quoted(session_->Database().string()) + " " +
                                 Quoted(query))
        .output;
  }
  std::string RowsOf(const certcheck::SetID& id) const {
    return Sql("SELECT count(*) FROM cert_check_runs WHERE set_id = '" + id.String() + "'");
  }

  // Declared before the session and the service, so the folder is removed after both are gone.
  dravo::testing::TempDir dir_{"certchecks-run"};
  std::shared_ptr<FolderWorkspace> session_;
  // Shared with the resolver, so a test can switch the network off and on while the service runs.
  std::shared_ptr<std::atomic<bool>> offline_ = std::make_shared<std::atomic<bool>>(false);
  // How far the checks' clock is ahead of the real one.
  std::shared_ptr<std::atomic<std::chrono::seconds>> ahead_ =
      std::make_shared<std::atomic<std::chrono::seconds>>(0s);
  std::unique_ptr<CertChecks> checks_;
  std::mutex mu_;
  std::shared_ptr<base::EventHub> events_ = std::make_shared<base::EventHub>();
  base::Subscription heard_;
  std::condition_variable cv_;
  std::vector<CertCheckProgress> seen_;
  int sets_ = 0;
};

TEST_F(CertCheckRunTest, FiveHostsGiveTheGoldenReportOneRowAndTheProgressInOrder) {
  const auto id = AddSet(FivePorts());
  auto snapshot = checks_->Run(kCtx, id);
  ASSERT_TRUE(snapshot) << snapshot.error().Message();
  // Only peer 0 passes: the expired, misnamed and self-signed leaves fail, and so does the valid
  // leaf sent without its intermediate. The nearing end of peer 0's leaf is a warning and does not
  // count here.
  EXPECT_EQ(snapshot->headline, "4 hosts fail the check");
  EXPECT_EQ(Sql("SELECT count(*), headline FROM cert_check_runs"), "1|4 hosts fail the check\n");

  // checking 0 of 5 hosts and 0 of 8 stores; one host or one Android store at a time; analyzing;
  // done.
  const std::vector<CertCheckProgress> seen = Seen();
  // One opening record, five hosts, eight stores, then analyzing and done: 16 in all, at indexes 0
  // to 15.
  ASSERT_EQ(seen.size(), 1u + 5u + 8u + 2u);
  EXPECT_EQ(seen.front().stage, "checking");
  EXPECT_EQ(seen.front().hosts_total, 5);
  EXPECT_EQ(seen.front().stores_total, 8);
  EXPECT_EQ(seen.front().hosts_done + seen.front().stores_done, 0);
  // Indexes 1 to 13 are the 5 + 8 finished items. Hosts and stores may finish in any mix, so the
  // test checks that exactly one of the two counters grows by one and not which.
  for (std::size_t i = 1; i < 14; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].stage, "checking");
    EXPECT_EQ((seen[i].hosts_done - seen[i - 1].hosts_done) +
                  (seen[i].stores_done - seen[i - 1].stores_done),
              1);
  }
  EXPECT_EQ(seen[14].stage, "analyzing");
  EXPECT_EQ(seen[14].hosts_done, 5);
  EXPECT_EQ(seen[14].stores_done, 8);
  EXPECT_EQ(seen[15].stage, "done");
  // Once the run has ended there is no progress left to ask for.
  EXPECT_FALSE(checks_->Progress(id));

  // The second run takes every store from its saved copy.
  const std::size_t requests = peers->stores->Requests().size();
  for (const std::string& line : peers->stores->Requests())
    EXPECT_TRUE(line.ends_with("|VarnholtDravo/1.2.3")) << line;
  ASSERT_TRUE(checks_->Run(kCtx, id));
  EXPECT_EQ(peers->stores->Requests().size(), requests);
}

TEST_F(CertCheckRunTest, ARunInRussianKeepsItsRussianTexts) {
  // A valid and an expired peer, so the headline counts one failing host.
  const auto id = AddSet({peers->Port(0), peers->Port(1)});
  l10n::Set("ru");
  auto snapshot = checks_->Run(kCtx, id);
  ASSERT_TRUE(snapshot) << snapshot.error().Message();
  // Formats in the named language whatever the current one is, so the expected text does not
  // depend on the switch above.
  const std::string russian = l10n::In("ru", "domain.certcheck.headline.failing", {{"count", 1}});
  EXPECT_EQ(snapshot->headline, russian);
  // Switching back before reading shows that the texts were stored in the language of the run and
  // are not made again on reading.
  l10n::Set("en");
  auto stored = session_->CertRuns()->Snapshot(kCtx, id);
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(stored->headline, russian);
  EXPECT_EQ(stored->report, snapshot->report);
}

TEST_F(CertCheckRunTest, ProbesGoThroughTheOutboundAddressPolicy) {
  CertChecksDeps deps;
  // A policy with both lists empty makes no exception for the loopback address, which is where the
  // peers listen. The fixture's own service has no policy set, so this test needs a second one.
  deps.monitoring.egress =
      std::make_shared<egress::Policy>(std::vector<network::Prefix>{}, std::vector<std::string>{});
  deps.monitoring.resolver = [](std::string_view) -> l10n::Result<std::vector<network::Address>> {
    return std::vector<network::Address>{*network::Address::Parse("127.0.0.1")};
  };
  deps.stores_dir = dir_.path() / "trust-stores";
  deps.workspace = [session = session_]() -> l10n::Result<std::shared_ptr<CertCheckWorkspace>> {
    return session;
  };
  auto guarded = NewCertChecks(
      deps,
      {.prober = nullptr,
       .roots = FetchedRootsFactory(deps.stores_dir, "VarnholtDravo/1.2.3", peers->pki.CA())});
  auto snapshot = guarded->Run(kCtx, AddSet({peers->Port(0)}));
  ASSERT_TRUE(snapshot) << snapshot.error().Message();
  // A refused address does not fail the run: it succeeds and the report gives the refusal as the
  // host's result.
  EXPECT_NE(
      snapshot->report.find("Address denied by server settings: 127.0.0.1 (loopback address)"),
      std::string::npos)
      << snapshot->report;
}

TEST_F(CertCheckRunTest, AScheduledRunAlertsWithTheProblemsItsPeersNewlyShow) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<alert::Alert> alerts;
  // The first alert is held on the scheduler's task until the day has passed, so the clock moves
  // on between the run's last record and the loop taking the run back, as on a busy machine.
  bool day_passed = false;
  checks_->SetNotifier([&](const alert::Alert& alert) {
    std::unique_lock lock(mu);
    // Stored before waiting, so the test can see the first alert while the notifier is still held.
    // The wait releases the lock; for later alerts day_passed is already true and the call returns
    // at once.
    alerts.push_back(alert);
    cv.notify_all();
    cv.wait(lock, [&] { return day_passed; });
  });
  struct PassTheDay {
    std::mutex& mu;
    std::condition_variable& cv;
    bool& passed;
    void operator()() {
      {
        std::lock_guard lock(mu);
        passed = true;
      }
      cv.notify_all();
    }
    // Releases the notifier on every way out. A failed ASSERT would otherwise leave the
    // scheduler's task waiting and the teardown with it. Being declared after the mutex and the
    // condition variable, it runs while both still exist. A second call just sets the flag again.
    ~PassTheDay() { (*this)(); }
  } pass_the_day{mu, cv, day_passed};
  const auto id = AddSet({peers->Port(0)});
  auto entry = session_->CertSets().Get(kCtx, id);
  ASSERT_TRUE(entry);
  entry->schedule =
      certcheck::Schedule{.every = certcheck::Every(certcheck::kEveryDay), .at = "09:00"};
  ASSERT_TRUE(session_->CertSets().Save(kCtx, "", *entry));
  const auto scheduled = [](const CertCheckProgress& p) {
    return p.trigger == "schedule" && p.stage == "done";
  };

  // The catch-up run after opening finds the valid peer's leaf close to its end.
  checks_->Start(kCtx, session_);
  // The clock is moved first and the schedule reloaded after it, so that the reload already works
  // with the new time.
  ahead_->store(31s);
  checks_->ReloadSchedule();
  ASSERT_TRUE(WaitFor(scheduled));
  {
    // The done record and the alert are separate events, and the record may be seen first, so the
    // alert gets its own wait.
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, kPatience, [&] { return !alerts.empty(); }));
  }

  // A day later the set also holds the peers with an expired, a misnamed and an untrusted leaf.
  // The day's slot may lie up to 30 hours after the first run (a slot less than a quarter of a
  // day after a check moves on by a day), whatever the time of day the test runs at.
  SetHosts(id, FivePorts());
  // Drops the first run's done record, which would otherwise satisfy the second wait immediately.
  Forget();
  // The latest slot lies 24 + 6 = 30 hours after the first run, so 31 hours is past it at any time
  // of day.
  ahead_->store(31h);
  checks_->ReloadSchedule();
  // Comes after the clock has moved, so the first run is taken back a day later than it was
  // checked. That is the case this order is meant to cover.
  pass_the_day();
  ASSERT_TRUE(WaitFor(scheduled));
  // There is no separate wait for the second alert: the count below relies on it having been given
  // by the time Stop returns.
  checks_->Stop();
  std::lock_guard lock(mu);
  ASSERT_EQ(alerts.size(), 2u);
  // Flattens each problem to "kind host reason versions". An empty reason and empty versions leave
  // two spaces at the end, as in the expiring lines below.
  const auto told = [&](const alert::Alert& alert) {
    std::vector<std::string> lines;
    for (const certcheck::Problem& p : alert.certs.problems) {
      lines.push_back(p.kind.String() + " " + p.host + " " + p.reason.String() + " " + p.versions);
    }
    return lines;
  };
  const auto host = [](std::size_t i) { return "probe.test:" + std::to_string(peers->Port(i)); };
  // The test leaves live for 30 days, within the set's warning period.
  EXPECT_EQ(told(alerts[0]), std::vector<std::string>{"expiring " + host(0) + "  "});
  // The leaf was issued for 30 days shortly before the run, so 29 whole days remain.
  EXPECT_EQ(alerts[0].certs.problems[0].days, 29);
  EXPECT_EQ(alerts[1].kind, "certs.worse");
  EXPECT_EQ(alerts[1].workspace.id, "w-1");
  EXPECT_EQ(alerts[1].certs.title, entry->name);
  // Peer 0 is absent because its expiry was told in the first alert. Peers 2 and 3 appear twice,
  // since a rejected leaf can also be close to its end; peer 1 is past its end and is listed as
  // expired alone.
  EXPECT_EQ(told(alerts[1]), (std::vector<std::string>{
                                 "expired " + host(1) + "  ",
                                 "rejected " + host(2) + " hostname Android 11+",
                                 "rejected " + host(3) + " authority Android 11+",
                                 "rejected " + host(4) + " authority Android 11+",
                                 "expiring " + host(2) + "  ",
                                 "expiring " + host(3) + "  ",
                                 "expiring " + host(4) + "  ",
                             }));
}

TEST_F(CertCheckRunTest, Failures) {
  // Keeps a run in progress until the test cancels or stops it, so the blocks below do not race
  // against its end.
  RawServer silent(RawServer::Mode::kSilent);
  const auto checking = [](const CertCheckProgress& p) { return p.stage == "checking"; };
  {
    SCOPED_TRACE("the same set again while it runs is busy; a cancel keeps the last report");
    const auto id = AddSet({peers->Port(0)});
    ASSERT_TRUE(checks_->Run(kCtx, id));
    auto first = session_->CertRuns()->Snapshot(kCtx, id);
    ASSERT_TRUE(first) << first.error().Message();
    // The silent peer is added after the first run, which has to finish and leave a report to
    // compare with.
    SetHosts(id, {peers->Port(0), silent.port()});
    Forget();
    auto running = std::async(std::launch::async, [&] { return checks_->Run(kCtx, id); });
    // Waiting for the first record makes sure the run has begun before the second one is tried.
    ASSERT_TRUE(WaitFor(checking));
    const std::size_t before = Seen().size();
    auto second = checks_->Run(kCtx, id);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().Message(), "this certificate check is already running");
    const std::vector<CertCheckProgress> seen = Seen();
    EXPECT_GE(seen.size(), before);
    // A starting run sends one record with nothing done yet. Exactly one such record shows that
    // the refused run sent none of its own.
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                            [](const auto& p) { return p.hosts_done + p.stores_done == 0; }),
              1);
    checks_->Cancel(id);
    auto canceled = running.get();
    ASSERT_FALSE(canceled);
    EXPECT_EQ(Seen().back().stage, "canceled");
    EXPECT_FALSE(checks_->Progress(id));
    auto kept = session_->CertRuns()->Snapshot(kCtx, id);
    ASSERT_TRUE(kept);
    // The same time and the same text together prove that the canceled run left the stored report
    // alone.
    EXPECT_EQ(kept->checked_at, first->checked_at);
    EXPECT_EQ(kept->report, first->report);
  }
  {
    SCOPED_TRACE("an iOS version the catalogue doesn't name");
    Forget();
    auto refused = checks_->Run(kCtx, AddSet({peers->Port(0)}, "17.0"));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().Is(kUnknownIOS));
    // The version is rejected before any progress is sent, so listeners never see a run begin.
    EXPECT_TRUE(Seen().empty());
  }
  {
    SCOPED_TRACE("every name failing, the reference host too, with saved copies");
    // Two sets are needed because the message depends on history: this one has a report to keep,
    // the next one has never run.
    const auto ran = AddSet({peers->Port(0)});
    ASSERT_TRUE(checks_->Run(kCtx, ran));
    const auto fresh = AddSet({peers->Port(1)});
    offline_->store(true);
    auto kept = checks_->Run(kCtx, ran);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().Message(), "no network: the previous report is kept");
    auto never = checks_->Run(kCtx, fresh);
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error().Message(), "no network: the check didn’t run");
    // A run without a network leaves no row behind for a set that had none.
    EXPECT_EQ(RowsOf(fresh), "0\n");
    // The service is shared with the blocks below, which need the resolver to work again.
    offline_->store(false);
  }
  {
    SCOPED_TRACE("the set file deleted while its host is probed");
    RawServer slow(RawServer::Mode::kHold, 1500);
    const auto id = AddSet({slow.port()});
    auto running = std::async(std::launch::async, [&] { return checks_->Run(kCtx, id); });
    const auto until = std::chrono::steady_clock::now() + kPatience;
    // Waits until the probe has really connected, so the delete falls into the middle of the run.
    // The count is polled; the deadline ends the loop if no connection comes.
    while (slow.Accepted() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(session_->CertSets().Delete(kCtx, id));
    auto gone = running.get();
    ASSERT_FALSE(gone);
    // The set existed when the run began, so this error comes from its later steps, and nothing is
    // stored for the deleted set.
    EXPECT_EQ(gone.error().Message(), "certificate check not found");
    EXPECT_EQ(RowsOf(id), "0\n");
  }
  {
    SCOPED_TRACE("a workspace switch cancels a run and returns");
    const auto id = AddSet({silent.port()});
    Forget();
    auto running = std::async(std::launch::async, [&] { return checks_->Run(kCtx, id); });
    ASSERT_TRUE(WaitFor(checking));
    checks_->Stop();
    // The bounded wait turns a run that hangs after Stop into a test failure instead of a blocked
    // get.
    ASSERT_EQ(running.wait_for(kPatience), std::future_status::ready);
    EXPECT_FALSE(running.get());
    EXPECT_EQ(Seen().back().stage, "canceled");
    // Undoes Stop, so that the next block can run on the same service.
    checks_->Resume();
  }
  {
    SCOPED_TRACE("another connection holding the write lock fails the save; stop returns");
    const auto id = AddSet({peers->Port(0)});
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(session_->Database().c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, while other connections can still read.
    // The run can therefore load its set and probe, and first meets the lock when it saves.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    Forget();
    auto running = std::async(std::launch::async, [&] { return checks_->Run(kCtx, id); });
    // Saving follows the analysis, so Stop is called when the probes and stores are finished and
    // the blocked save is what remains.
    ASSERT_TRUE(WaitFor([](const CertCheckProgress& p) { return p.stage == "analyzing"; }));
    checks_->Stop();
    ASSERT_EQ(running.wait_for(kPatience), std::future_status::ready);
    auto failed = running.get();
    EXPECT_FALSE(failed);
    // The stage is "failed" and not "canceled": the run ends because of the save, even though Stop
    // was called meanwhile.
    EXPECT_EQ(Seen().back().stage, "failed");
    // The lock is released before the service is used again and the rows are counted.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    checks_->Resume();
    EXPECT_EQ(RowsOf(id), "0\n");
  }
}

// Holds the refresh's thread in the progress listener at the first record that matches, until
// the test opens it.
struct ProgressGate {
  std::mutex mu;
  std::condition_variable cv;
  // Must be set before the listener is subscribed, since the listener calls it without checking
  // for an empty function.
  std::function<bool(const CertCheckProgress&)> hold;
  bool held = false;
  bool open = false;

  CertCheckListener Listener() {
    // Captures the gate by address, so the gate must outlive every subscription that holds this
    // listener.
    return [this](const CertCheckProgress& p) {
      std::unique_lock lock(mu);
      // held is not reset, so a gate stops one record in its life and lets all later ones pass,
      // also those of another refresh.
      if (held || !hold(p)) return;
      held = true;
      cv.notify_all();
      cv.wait(lock, [&] { return open; });
    };
  }
  // When this returns true the publishing thread is parked in the listener and stays there until
  // Open.
  bool WaitHeld() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, kPatience, [&] { return held; });
  }
  // The gate stays open from here on, so calling it before the record arrives is fine too: the
  // listener then does not block.
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

class RootStoreRefreshTest : public CertCheckRunTest {
 protected:
  // The fetcher is made just to ask where it would save the address; it has to use the service's
  // stores folder for the paths to match.
  std::filesystem::path CopyOf(const std::string& address) const {
    return rootstores::Fetcher(dir_.path() / "trust-stores", false, "").CachePath(address);
  }
  // The server's log grows over the whole suite, so tests compare differences and not absolute
  // counts.
  std::size_t Requests() const { return peers->stores->Requests().size(); }
};

TEST_F(RootStoreRefreshTest, EveryStoreIsDownloadedAgainAndFailuresKeepTheirSavedCopies) {
  checks_->CancelRefresh();  // nothing to cancel
  const std::size_t before = Requests();
  auto refreshed = checks_->RefreshStores(kCtx);
  ASSERT_TRUE(refreshed) << refreshed.error().Message();
  // The catalogue's Android and iOS versions plus one for the open list.
  EXPECT_EQ(refreshed->total, 29);
  EXPECT_FALSE(refreshed->canceled);
  EXPECT_TRUE(refreshed->failures.empty());
  EXPECT_EQ(refreshed->Loaded(), 29);
  // True because there is no failure without a copy; it does not say that copies were used.
  EXPECT_TRUE(refreshed->Cached());
  EXPECT_TRUE(refreshed->Groups().empty());
  // One download per store, so none was taken from a saved copy or fetched twice.
  EXPECT_EQ(Requests() - before, 29u);
  std::vector<CertCheckProgress> seen = Seen();
  // The opening record, one for each of the 29 stores and the final one, 31 in all.
  ASSERT_EQ(seen.size(), 1u + 29u + 1u);
  EXPECT_EQ(seen.front().stage, "refreshing");
  EXPECT_EQ(seen.front().set_id, "");
  EXPECT_EQ(seen.front().trigger, "manual");
  EXPECT_EQ(seen.front().stores_total, 29);
  EXPECT_EQ(seen.front().Text(), "Updating root stores: 0 of 29");
  EXPECT_EQ(seen.back().stage, "done");
  EXPECT_EQ(seen.back().stores_done, 29);
  EXPECT_EQ(seen.back().stores_failed, 0);

  // A saved copy is replaced by what is served now, not kept because it exists.
  const std::string open = rootstores::OpenRootsURL();
  // A single package file differs from the bundle served so far, so the saved copy shows which of
  // the two was fetched last.
  const std::string fewer = dravo::testing::ReadFile(rootstores::test::PackageFiles().front());
  peers->stores->Put(PathOf(open), fewer);
  ASSERT_TRUE(checks_->RefreshStores(kCtx));
  EXPECT_EQ(dravo::testing::ReadFile(CopyOf(open)), fewer);

  // One Android store gone from its source with its copy saved, one iOS store gone without one.
  const auto android = rootstores::AndroidVersions().at(3);
  const auto ios = rootstores::IOSVersions().at(5);
  // Both contents are read before the files are removed, so they can be put back on the server,
  // which the suite's other tests share.
  const std::string archive =
      dravo::testing::ReadFile(peers->stores->File(PathOf(android.ArchiveURL())));
  const std::string page = dravo::testing::ReadFile(peers->stores->File(PathOf(ios.url)));
  std::filesystem::remove(peers->stores->File(PathOf(android.ArchiveURL())));
  std::filesystem::remove(peers->stores->File(PathOf(ios.url)));
  // The first refresh saved a copy of this page; without removing it the iOS store would fall back
  // to that copy like the Android one.
  std::filesystem::remove(CopyOf(ios.url));
  const auto copied_at = std::filesystem::last_write_time(CopyOf(android.ArchiveURL()));
  Forget();
  auto partly = checks_->RefreshStores(kCtx);
  // Restored before the first check on the result, because a failed ASSERT would leave the test
  // with the shared server still changed.
  peers->stores->Put(PathOf(android.ArchiveURL()), archive);
  peers->stores->Put(PathOf(ios.url), page);
  ASSERT_TRUE(partly) << partly.error().Message();
  ASSERT_EQ(partly->failures.size(), 2u);
  const StoreRefreshFailure& kept = partly->failures[0];
  EXPECT_EQ(kept.label, "Android " + android.name);
  EXPECT_EQ(kept.err, "Source responded with status 404");
  EXPECT_NE(kept.cached_at, base::Time{});
  // The unchanged write time shows that the failed download did not rewrite the copy, which equal
  // contents alone could not show.
  EXPECT_EQ(std::filesystem::last_write_time(CopyOf(android.ArchiveURL())), copied_at);
  EXPECT_EQ(dravo::testing::ReadFile(CopyOf(android.ArchiveURL())), archive);
  const StoreRefreshFailure& lost = partly->failures[1];
  EXPECT_EQ(lost.label, "iOS " + ios.name);
  EXPECT_EQ(lost.err, "Source responded with status 404");
  EXPECT_EQ(lost.cached_at, base::Time{});
  EXPECT_FALSE(std::filesystem::exists(CopyOf(ios.url)));
  EXPECT_EQ(partly->Loaded(), 27);
  EXPECT_FALSE(partly->Cached());
  const auto groups = partly->Groups();
  // Both failures have the same reason, but one has a copy date and the other has none, so they
  // are not merged.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].labels, std::vector<std::string>{kept.label});
  // Just the beginning is compared, since the copy's date depends on the day of the test.
  EXPECT_TRUE(groups[0].text.starts_with("Source responded with status 404, using the copy from "))
      << groups[0].text;
  EXPECT_EQ(groups[1].text, lost.err);
  seen = Seen();
  EXPECT_EQ(seen.back().stage, "done");
  // A store on its saved copy counts as failed as well, so 29 - 2 = 27 are reported as updated.
  EXPECT_EQ(seen.back().stores_failed, 2);
  EXPECT_EQ(seen.back().Text(), "Root stores updated: 27 of 29");
}

TEST_F(RootStoreRefreshTest, OneAtATimeWithoutAWorkspaceAndUntilCanceled) {
  ProgressGate busy_gate;  // both outlive the checks they listen to
  ProgressGate cancel_gate;
  // Declared after the gates and before the service, so the service goes first, then the
  // subscriptions and last the gates they point to.
  std::vector<base::Subscription> heard;
  CertChecksDeps deps;
  deps.monitoring.events = std::make_shared<base::EventHub>();
  deps.stores_dir = dir_.path() / "trust-stores";
  // Stands for a program without an open workspace: a refresh must work all the same, as it needs
  // the stores folder alone.
  deps.workspace = []() -> l10n::Result<std::shared_ptr<CertCheckWorkspace>> {
    return std::unexpected(kNoWorkspace);
  };
  auto checks = NewCertChecks(deps, {.prober = nullptr,
                                     .roots = FetchedRootsFactory(
                                         deps.stores_dir, "VarnholtDravo/1.2.3", peers->pki.CA())});
  std::mutex mu;
  std::vector<CertCheckProgress> seen;
  heard.push_back(
      deps.monitoring.events->Subscribe<CertCheckProgress>([&](const CertCheckProgress& p) {
        std::lock_guard lock(mu);
        seen.push_back(p);
      }));
  const auto count = [&] {
    std::lock_guard lock(mu);
    return seen.size();
  };
  {
    SCOPED_TRACE("a second refresh while the first runs; closing the workspace stops neither");
    // Each block has a gate of its own. This one stays subscribed during the second block but has
    // already held once, so it lets those records through.
    ProgressGate& gate = busy_gate;
    gate.hold = [](const CertCheckProgress& p) { return p.stage == "refreshing"; };
    heard.push_back(deps.monitoring.events->Subscribe<CertCheckProgress>(gate.Listener()));
    auto first = std::async(std::launch::async, [&] { return checks->RefreshStores(kCtx); });
    ASSERT_TRUE(gate.WaitHeld());
    // Counted while the first refresh is parked at its opening record; an equal count afterwards
    // shows that the refused refresh sent nothing.
    const std::size_t sent = count();
    auto second = checks->RefreshStores(kCtx);
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().Is(kStoresBusy));
    EXPECT_EQ(second.error().Message(), "root stores are already updating");
    EXPECT_EQ(count(), sent);
    // Stop cancels the runs of a workspace but must leave a refresh going; the first one is still
    // held here, so it is certain to be in progress.
    checks->Stop();
    checks->Resume();
    // Has to come before get, which would otherwise wait for a thread that the gate never
    // releases.
    gate.Open();
    auto done = first.get();
    ASSERT_TRUE(done) << done.error().Message();
    EXPECT_FALSE(done->canceled);
    EXPECT_TRUE(done->failures.empty());
    std::lock_guard lock(mu);
    EXPECT_EQ(seen.back().stage, "done");
  }
  {
    SCOPED_TRACE("canceled during the downloads");
    ProgressGate& gate = cancel_gate;
    // Holds the refresh when two of its stores are finished, so the cancel comes with downloads
    // behind it and others still ahead.
    gate.hold = [](const CertCheckProgress& p) { return p.stores_done == 2; };
    heard.push_back(deps.monitoring.events->Subscribe<CertCheckProgress>(gate.Listener()));
    const std::size_t before = Requests();
    auto running = std::async(std::launch::async, [&] { return checks->RefreshStores(kCtx); });
    ASSERT_TRUE(gate.WaitHeld());
    // Canceled while the gate is still closed; opening it first would let more downloads start
    // before the cancel.
    checks->CancelRefresh();
    gate.Open();
    auto canceled = running.get();
    // A cancel is a normal result with its canceled flag set, not an error.
    ASSERT_TRUE(canceled) << canceled.error().Message();
    EXPECT_TRUE(canceled->canceled);
    EXPECT_EQ(canceled->total, 29);
    EXPECT_TRUE(canceled->failures.empty());
    // Fewer requests than stores proves that the cancel stopped the remaining downloads and did
    // not just relabel a finished refresh.
    EXPECT_LT(Requests() - before, 29u);
    {
      std::lock_guard lock(mu);
      EXPECT_EQ(seen.back().stage, "canceled");
      EXPECT_EQ(seen.back().Text(), "Root store update canceled");
    }
    // The next one starts afresh.
    auto again = checks->RefreshStores(kCtx);
    // Shows that the cancel is used up and that the busy state of the canceled refresh was
    // released.
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->canceled);
  }
}

// Run by its own ctest entry under `unshare -rn`; on a machine with a network it shows nothing.
TEST(CertCheckNoNetwork, NoSavedCopiesAndNoNetworkLoadNoStore) {
  ::unsetenv(std::string(rootstores::kSourcesVariable).c_str());
  // The sources variable is cleared above, so this asks for the real reference host. With a
  // network the run would load stores and the expected error could not occur.
  if (tlsprobe::Prober{}.Online(kCtx, rootstores::ReferenceHost()))
    GTEST_SKIP() << "the network is up";
  dravo::testing::TempDir dir("certchecks-offline");
  auto session = std::make_shared<FolderWorkspace>(dir.path() / "space");
  CertChecksDeps deps;
  deps.monitoring.product = {.name = "Varnholt Dravo", .version = "1.2.3"};
  deps.monitoring.events = std::make_shared<base::EventHub>();
  deps.stores_dir = dir.path() / "trust-stores";
  deps.workspace = [session]() -> l10n::Result<std::shared_ptr<CertCheckWorkspace>> {
    return session;
  };
  // No CA file is given, so the downloads use the system store.
  auto checks = NewCertChecks(
      deps,
      {.prober = nullptr, .roots = FetchedRootsFactory(deps.stores_dir, "VarnholtDravo/1.2.3")});
  std::vector<std::string> stages;
  const base::Subscription heard = deps.monitoring.events->Subscribe<CertCheckProgress>(
      [&](const CertCheckProgress& p) { stages.push_back(p.stage); });
  vault::CertSetEntry entry;
  entry.id = certcheck::SetID("offline");
  entry.name = "Offline";
  entry.min_android_api = 30;
  entry.expiry_warn_days = 30;
  entry.hosts.push_back(certcheck::Host{"example.com", 443, ""});
  ASSERT_TRUE(session->CertSets().Save(kCtx, "", entry));

  auto run = checks->Run(kCtx, entry.id);
  ASSERT_FALSE(run);
  // Every store fails for the same reason, so the error names it once after the general text, with
  // a small first letter.
  EXPECT_EQ(run.error().Message(), "no root stores loaded: no network, no saved copy");
  ASSERT_FALSE(stages.empty());
  // The run did begin and sent progress before it found no store, so it must also end with a final
  // stage.
  EXPECT_EQ(stages.back(), "failed");
  // Ends the service while the subscription and the stages it writes to still exist; as later
  // locals they would otherwise be destroyed before it.
  checks.reset();
}

}  // namespace
}  // namespace dravo::app
