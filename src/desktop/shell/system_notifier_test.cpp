// Alert texts in both interface languages, and the notifier against a notification server of
// the test's own on a private session bus (the bus tests run under dbus-run-session).

#include "desktop/shell/system_notifier.h"

#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <sstream>

#include "app/certchecks/folder_workspace_test.h"
#include "app/certchecks/gate_prober_test.h"
#include "app/certchecks/service.h"
#include "app/monitoring/monitoring_engine.h"
#include "app/monitoring/monitoring_test_support.h"
#include "l10n/lang.h"
#include "platform/notify/fake_server_test.h"
#include "testing/loopback.h"
#include "testing/temp_dir.h"

namespace dravo::desktop {
namespace {

using namespace std::chrono_literals;

// A complete downtime alert that the tests then alter field by field. Without arguments the
// monitor has neither stand nor environment, which keeps the title to the bare name.
alert::Alert Down(std::string stand = "", std::string environment = "") {
  alert::Alert a;
  a.kind = std::string(alert::kMonitorDown);
  a.workspace = {.id = "ws1", .name = "Shop", .directory = "/work/shop"};
  a.monitor = {.id = uptime::MonitorID("m1"),
               .name = "Orders",
               .environment = std::move(environment),
               .stand = std::move(stand)};
  a.reason = l10n::Phrase::Literal("timeout");
  return a;
}

class AlertTexts : public ::testing::Test {
 protected:
  // The language is shared by the whole process, and a failed ASSERT leaves a test early, so
  // English is restored here and not at the end of each test.
  void TearDown() override { l10n::Set("en"); }
};

TEST_F(AlertTexts, DowntimeIsToldInWholeMinutesAndHours) {
  struct Case {
    uptime::Duration downtime;
    std::string en, ru;
  };
  // The cases sit at the edges of the rounding: 59.9 s does not become a minute, 90 s is cut down
  // to 1 min, and from an hour on the minutes stay even when they are 0.
  for (const Case& c : std::vector<Case>{{59900ms, "less than a minute", "меньше минуты"},
                                         {90s, "1 min", "1 мин"},
                                         {61min, "1 h 1 min", "1 ч 1 мин"},
                                         {3h, "3 h 0 min", "3 ч 0 мин"}}) {
    l10n::Set("en");
    EXPECT_EQ(DowntimeText(c.downtime), c.en);
    l10n::Set("ru");
    EXPECT_EQ(DowntimeText(c.downtime), c.ru);
  }
}

TEST_F(AlertTexts, EachKindHasItsTitleBodyAndScreen) {
  auto stand = Down("Staging", "staging");
  auto notice = NoticeOf(stand);
  ASSERT_TRUE(notice);
  // The title shows the monitor's stand, "Staging", while the command below carries its
  // environment, "staging", in the field called stand.
  EXPECT_EQ(notice->title, "“Orders · Staging” is down");
  EXPECT_EQ(notice->body, "Timeout");
  ASSERT_TRUE(notice->open);
  EXPECT_EQ(notice->open->name, "monitoring.open-monitor");
  EXPECT_EQ(notice->open->monitor_id, "m1");
  EXPECT_EQ(notice->open->stand, "staging");
  EXPECT_EQ(notice->open->workspace_id, "ws1");
  EXPECT_EQ(notice->open->workspace_name, "Shop");
  EXPECT_EQ(notice->open->directory, "/work/shop");

  auto value = Down();
  value.reason = l10n::Phrase::Literal("status = 500");
  // This reason keeps its small first letter, unlike "timeout" above, which became "Timeout" at
  // the start of the body.
  EXPECT_EQ(NoticeOf(value)->body, "status = 500");
  auto chain = Down();
  chain.step = {.index = 2, .name = "Login"};
  // After the step the reason is in mid-sentence, so "timeout" stays in lower case.
  EXPECT_EQ(NoticeOf(chain)->body, "Step 2 “Login”: timeout");

  auto up = Down();
  up.kind = std::string(alert::kMonitorUp);
  // The reason from Down() is still set here; the body of a recovery is built from the downtime
  // and leaves it out.
  up.downtime = 61min;
  EXPECT_EQ(NoticeOf(up)->title, "“Orders” is back up");
  EXPECT_EQ(NoticeOf(up)->body, "Was down for 1 h 1 min");
  auto unstable = Down();
  unstable.kind = std::string(alert::kMonitorUnstable);
  unstable.failures = 3;
  unstable.checks = 12;
  l10n::Set("ru");
  EXPECT_EQ(NoticeOf(unstable)->title, "«Orders» работает нестабильно");
  EXPECT_EQ(NoticeOf(unstable)->body, "За последний час не прошли проверки: 3 из 12");
  // No environment was given, so the command names no stand.
  EXPECT_EQ(NoticeOf(unstable)->open->stand, "");

  // A kind without texts gives no notice, and SystemNotifier::Notify then returns without queueing
  // anything.
  auto other = Down();
  other.kind = "certs.better";
  EXPECT_FALSE(NoticeOf(other));
}

// The problems keep the order they are given in, which matters because the body tells the first
// one.
alert::Alert Worse(std::vector<certcheck::Problem> problems) {
  alert::Alert a;
  a.kind = std::string(alert::kCertsWorse);
  a.workspace = {.id = "ws1", .name = "Shop", .directory = "/work/shop"};
  a.certs = {.set_id = certcheck::SetID("s1"),
             .title = "Payments",
             .checked_at = {},
             .problems = std::move(problems)};
  return a;
}

// A rejection by one platform. The kind stays the same and the reason picks the sentence, so the
// cases below vary just the reason.
certcheck::Problem Rejected(std::string_view reason) {
  return {.kind = certcheck::ProblemKind(certcheck::kProblemRejected),
          .host = "pay.example",
          .platform = certcheck::Platform(certcheck::kAndroid),
          .versions = "Android 7–10",
          .reason = certcheck::Reason(reason)};
}

// A problem of the host itself, with no platform, versions or reason. The days count for
// kProblemExpiring; the other kinds leave them at 0.
certcheck::Problem Of(std::string_view kind, int days = 0) {
  return {.kind = certcheck::ProblemKind(kind), .host = "pay.example", .days = days};
}

TEST_F(AlertTexts, ACertificateProblemIsToldByItsKindThenByItsReason) {
  struct Case {
    certcheck::Problem problem;
    std::string en, ru;
  };
  // The days cover the plural forms: Russian has one for 1, another for 3 and a third for 11,
  // although 11 ends in 1 as well. 0 days is worded as today and not as a number. In the rejected
  // cases the versions open the sentence, since the same certificate may be accepted elsewhere.
  const std::vector<Case> cases = {
      {Of(certcheck::kProblemExpired), "Certificate for pay.example has expired",
       "Срок действия сертификата pay.example истёк"},
      {Of(certcheck::kProblemExpiring, 1), "Certificate for pay.example expires in 1 day",
       "Сертификат pay.example истекает через 1 день"},
      {Of(certcheck::kProblemExpiring, 3), "Certificate for pay.example expires in 3 days",
       "Сертификат pay.example истекает через 3 дня"},
      {Of(certcheck::kProblemExpiring, 11), "Certificate for pay.example expires in 11 days",
       "Сертификат pay.example истекает через 11 дней"},
      {Of(certcheck::kProblemExpiring, 0), "Certificate for pay.example expires today",
       "Сертификат pay.example истекает сегодня"},
      {Of(certcheck::kProblemUnreachable), "pay.example isn’t responding",
       "pay.example не отвечает"},
      {Rejected(certcheck::kReasonExpired),
       "Android 7–10: the chain of pay.example has an expired certificate",
       "Android 7–10: в цепочке pay.example есть просроченный сертификат"},
      {Rejected(certcheck::kReasonHostname),
       "Android 7–10: the certificate for pay.example is issued for another name",
       "Android 7–10: сертификат pay.example выпущен для другого имени"},
      {Rejected(certcheck::kReasonAuthority),
       "Android 7–10 doesn’t trust the certificate for pay.example",
       "Android 7–10 не доверяет сертификату pay.example"},
      {Rejected(certcheck::kReasonOther), "Android 7–10 rejects the certificate for pay.example",
       "Android 7–10 отклоняет сертификат pay.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.en);
    // Set in each round, because the round before ended in Russian.
    l10n::Set("en");
    auto notice = NoticeOf(Worse({c.problem}));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Payments");
    EXPECT_EQ(notice->body, c.en);
    l10n::Set("ru");
    EXPECT_EQ(NoticeOf(Worse({c.problem}))->body, c.ru);
  }
}

TEST_F(AlertTexts, SeveralCertificateProblemsAreCountedAndTheFirstIsTold) {
  // The unreachable host comes first and the expired certificate second, so the body shows that
  // the list's own order decides and not how grave a problem is.
  const auto three = Worse({Of(certcheck::kProblemUnreachable), Of(certcheck::kProblemExpired),
                            Rejected(certcheck::kReasonAuthority)});
  auto notice = NoticeOf(three);
  ASSERT_TRUE(notice);
  // The count joins the title from two problems on; with one, as in the test above, the title is
  // the bare name of the set.
  EXPECT_EQ(notice->title, "Payments: 3 problems");
  EXPECT_EQ(notice->body, "pay.example isn’t responding");
  ASSERT_TRUE(notice->open);
  app::Command open;
  open.name = "monitoring.open-cert-set";
  open.workspace_id = "ws1";
  open.workspace_name = "Shop";
  open.directory = "/work/shop";
  open.cert_set_id = "s1";
  // Comparing the whole command also shows that the fields left alone here, such as monitor_id and
  // stand, stay empty for a certificate set.
  EXPECT_EQ(*notice->open, open);
  // Two equal problems count as two: duplicates are not merged.
  EXPECT_EQ(
      NoticeOf(Worse({Of(certcheck::kProblemExpired), Of(certcheck::kProblemExpired)}))->title,
      "Payments: 2 problems");

  l10n::Set("ru");
  EXPECT_EQ(NoticeOf(three)->title, "Payments: 3 проблемы");
  // 5 and 21 take different Russian forms: 21 goes with 1, while 11 in the test above goes with 5.
  std::vector<certcheck::Problem> five(5, Of(certcheck::kProblemExpired));
  EXPECT_EQ(NoticeOf(Worse(five))->title, "Payments: 5 проблем");
  std::vector<certcheck::Problem> twenty_one(21, Of(certcheck::kProblemExpired));
  EXPECT_EQ(NoticeOf(Worse(twenty_one))->title, "Payments: 21 проблема");
}

TEST_F(AlertTexts, OnlyAClickOnTheNotificationWithACommandOpensIt) {
  // The command travels inside the notification as data and is read back on a click, so what
  // CommandData writes must be what CommandFrom reads.
  const notify::Data data = CommandData(OpenMonitor(Down()));
  // A notice without a command carries no data, and a click on it then opens nothing, as the case
  // with empty data below shows.
  EXPECT_TRUE(CommandData(std::nullopt).empty());
  auto opened = CommandFrom({.action = std::string(notify::kDefaultAction), .data = data});
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, OpenMonitor(Down()));
  // The data is good here, so the refusal comes from the action alone.
  EXPECT_FALSE(CommandFrom({.action = "snooze", .data = data}));
  EXPECT_FALSE(CommandFrom({.action = std::string(notify::kDefaultAction), .data = {}}));
  // Well-formed JSON with an empty name is refused as well, so open_ is not called with a command
  // that names nothing.
  EXPECT_FALSE(CommandFrom(
      {.action = std::string(notify::kDefaultAction), .data = {{"command", R"({"name":""})"}}}));
  // Broken JSON gives no command and no exception; Respond calls CommandFrom without a handler
  // around it.
  EXPECT_FALSE(
      CommandFrom({.action = std::string(notify::kDefaultAction), .data = {{"command", "{"}}}));
}

// Joins the files of a folder in whatever order the directory lists them. That is enough for
// counting a message, but not for checking the order of log lines.
std::string Read(const std::filesystem::path& folder) {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
int Count(const std::string& text, std::string_view part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(SystemNotifier, WithoutABusLogsOnceAndDropsTheNotices) {
  dravo::testing::TempDir logs{"notifier-logs"};
  {
    // The inner block ends the notifier before the log is read. Its destructor sends what is
    // queued and joins the thread, so both notices have been dealt with by then and no sleep is
    // needed.
    auto logger = logging::Logger::New(logs.path(), logging::kInfo, false);
    ASSERT_TRUE(logger);
    SystemNotifier notifier(*logger,
                            notify::NewSessionBusService(
                                {.app_name = "Dravo", .address = "unix:path=/nonexistent/bus"}),
                            [](const app::Command&) { ADD_FAILURE() << "nothing was shown"; });
    // Two notices, because the second would log the message again if the service were prepared for
    // each one.
    notifier.Notify(Down());
    notifier.Notify(Down());
  }
  EXPECT_EQ(Count(Read(logs.path()), "system notifications are unavailable"), 1);
}

// Collects commands that arrive on a thread of the service and lets the test thread wait for them.
class Opened {
 public:
  void Add(const app::Command& command) {
    std::lock_guard lock(mu_);
    commands_.push_back(command);
    cv_.notify_all();
  }
  std::vector<app::Command> Wait(std::size_t count) {
    std::unique_lock lock(mu_);
    // Gives up after 30 s and returns what has come so far, so callers check the size before they
    // use an element.
    cv_.wait_for(lock, 30s, [&] { return commands_.size() >= count; });
    return commands_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<app::Command> commands_;
};

TEST(SystemNotifier, AMonitorGoingDownIsShownOnceAndItsClickOpensTheMonitor) {
  // These tests own the notification name on the bus, which must not be done on the session of the
  // person running them.
  if (!notify::testing::SessionBusTests()) GTEST_SKIP() << "needs its own session bus";
  notify::testing::FakeNotificationServer server;
  Opened opened;
  // Shared with the lambda given to the engine, which keeps the notifier alive as long as the
  // engine may call it. `opened` is declared earlier and so outlives the notifier whose callback
  // refers to it.
  auto notifier = std::make_shared<SystemNotifier>(
      logging::Logger(),
      notify::NewSessionBusService({.app_name = "Varnholt Dravo", .address = ""}),
      [&opened](const app::Command& command) { opened.Add(command); });

  // A monitor of a server that refuses connections goes down at its first scheduled check.
  dravo::testing::TempDir folder{"notified-workspace"};
  auto workspace = std::make_shared<app::testing::FolderWorkspace>(folder.path(), true);
  vault::MonitorEntry entry;
  entry.id = uptime::MonitorID("m1");
  entry.name = "Orders";
  // An hour between checks leaves time for just the first one during the test, which is what makes
  // the final count of one notification meaningful.
  entry.interval_seconds = 3600;
  entry.request.method = "GET";
  // Nothing listens on the port, so the connection is refused at once and the test needs neither a
  // server nor a timeout.
  entry.request.url = "http://127.0.0.1:" + std::to_string(dravo::testing::FreePort()) + "/health";
  ASSERT_TRUE(workspace->Monitors().Save(base::Context(), "", entry));
  app::MonitoringEngine engine(app::MonitoringDeps{});
  // Set before Start, since the first check can fail as soon as the engine runs and its alert
  // would have nobody to take it.
  engine.SetNotifier([notifier](const alert::Alert& alert) { notifier->Notify(alert); });
  engine.Start(base::Context(), workspace);

  const auto shown = server.Wait(1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "“Orders” is down");
  EXPECT_THAT(
      shown[0].body,
      ::testing::StartsWith("Couldn’t connect to the server: the server refused the connection"));
  // Plays the user's click. The id is the one the server gave the notification, and the notifier
  // has to match it with the data it sent.
  server.Invoke(shown[0].id, "default");
  const auto commands = opened.Wait(1);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].name, "monitoring.open-monitor");
  EXPECT_EQ(commands[0].monitor_id, "m1");
  EXPECT_EQ(commands[0].stand, "");
  EXPECT_EQ(commands[0].workspace_id, "w1");
  EXPECT_EQ(commands[0].directory, folder.path().string());
  engine.Stop();
  engine.SetNotifier(nullptr);
  // Counted after the engine has stopped, so no later check can add a notification behind the
  // test's back.
  EXPECT_EQ(server.Now().size(), 1u);
}

TEST(SystemNotifier, ANewCertificateProblemIsShownAndItsClickOpensTheSet) {
  if (!notify::testing::SessionBusTests()) GTEST_SKIP() << "needs its own session bus";
  notify::testing::FakeNotificationServer server;
  Opened opened;
  auto notifier = std::make_shared<SystemNotifier>(
      logging::Logger(),
      notify::NewSessionBusService({.app_name = "Varnholt Dravo", .address = ""}),
      [&opened](const app::Command& command) { opened.Add(command); });

  // A never-checked daily set catches up 30 s after opening; its one host refuses connections.
  dravo::testing::TempDir folder{"notified-certs"};
  auto workspace = std::make_shared<app::FolderWorkspace>(folder.path());
  vault::CertSetEntry entry;
  entry.id = certcheck::SetID("s1");
  entry.name = "Payments";
  entry.min_android_api = 34;
  entry.expiry_warn_days = 30;
  entry.schedule =
      certcheck::Schedule{.every = certcheck::Every(certcheck::kEveryDay), .at = "09:00"};
  entry.hosts.push_back(certcheck::Host{"pay.example", 443, ""});
  auto saved = workspace->CertSets().Save(base::Context(), "", entry);
  ASSERT_TRUE(saved) << saved.error().Message();
  // Seconds the test clock is ahead. Atomic, because the schedule may read the clock on its own
  // thread while the test moves it.
  std::atomic<std::int64_t> ahead{0};
  const base::Time opened_at = base::Now();
  app::CertChecksDeps deps;
  // Time stands still at opened_at until `ahead` changes. The lambda refers to both variables, so
  // they are declared before `checks` and outlive it.
  deps.monitoring.now = [&] { return opened_at + std::chrono::seconds(ahead.load()); };
  deps.workspace = [workspace]() -> l10n::Result<std::shared_ptr<app::CertCheckWorkspace>> {
    return workspace;
  };
  auto prober = std::make_shared<app::GateProber>();
  prober->Release();
  auto checks = app::NewCertChecks(
      deps, {.prober = prober, .roots = [](bool) { return std::make_unique<app::FakeRoots>(); }});
  // As with the monitor, the notifier is in place before Start.
  checks->SetNotifier([notifier](const alert::Alert& alert) { notifier->Notify(alert); });
  checks->Start(base::Context(), workspace);
  // One second past the 30 s of the catch-up. Moving the clock wakes nobody, so ReloadSchedule
  // follows to have the due time worked out again, and the test is spared the real wait.
  ahead = 31;
  checks->ReloadSchedule();

  const auto shown = server.Wait(1);
  ASSERT_EQ(shown.size(), 1u);
  // One host gives one problem, so the title has no count.
  EXPECT_EQ(shown[0].title, "Payments");
  EXPECT_EQ(shown[0].body, "pay.example isn’t responding");
  server.Invoke(shown[0].id, "default");
  const auto commands = opened.Wait(1);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].name, "monitoring.open-cert-set");
  // Compared with the id that Save returned, which is the one the stored set goes by.
  EXPECT_EQ(commands[0].cert_set_id, saved->id.String());
  // This id and the name below come from the certificate tests' own workspace, which differs from
  // the one in the monitor test.
  EXPECT_EQ(commands[0].workspace_id, "w-1");
  EXPECT_EQ(commands[0].workspace_name, "Space");
  EXPECT_EQ(commands[0].directory, folder.path().string());
  // Stopped before the notifier is taken away, so a running check does not find it gone halfway.
  checks->Stop();
  checks->SetNotifier(nullptr);
}

}  // namespace
}  // namespace dravo::desktop
