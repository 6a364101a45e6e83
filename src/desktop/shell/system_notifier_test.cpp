// Alert texts in both interface languages, and the notifier against a notification server of
// the test's own on a private session bus (the bus tests run under dbus-run-session).

#include "desktop/shell/system_notifier.h"

#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <sstream>

#include "app/monitoring/monitoring_engine.h"
#include "app/monitoring/monitoring_test_support.h"
#include "l10n/lang.h"
#include "platform/notify/fake_server_test.h"
#include "testing/loopback.h"
#include "testing/temp_dir.h"

namespace dravo::desktop {
namespace {

using namespace std::chrono_literals;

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
  void TearDown() override { l10n::Set("en"); }
};

TEST_F(AlertTexts, DowntimeIsToldInWholeMinutesAndHours) {
  struct Case {
    uptime::Duration downtime;
    std::string en, ru;
  };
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
  EXPECT_EQ(NoticeOf(value)->body, "status = 500");
  auto chain = Down();
  chain.step = {.index = 2, .name = "Login"};
  EXPECT_EQ(NoticeOf(chain)->body, "Step 2 “Login”: timeout");

  auto up = Down();
  up.kind = std::string(alert::kMonitorUp);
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
  EXPECT_EQ(NoticeOf(unstable)->open->stand, "");

  auto other = Down();
  other.kind = "certs.better";
  EXPECT_FALSE(NoticeOf(other));
}

TEST_F(AlertTexts, OnlyAClickOnTheNotificationWithACommandOpensIt) {
  const notify::Data data = CommandData(OpenMonitor(Down()));
  EXPECT_TRUE(CommandData(std::nullopt).empty());
  auto opened = CommandFrom({.action = std::string(notify::kDefaultAction), .data = data});
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, OpenMonitor(Down()));
  EXPECT_FALSE(CommandFrom({.action = "snooze", .data = data}));
  EXPECT_FALSE(CommandFrom({.action = std::string(notify::kDefaultAction), .data = {}}));
  EXPECT_FALSE(CommandFrom(
      {.action = std::string(notify::kDefaultAction), .data = {{"command", R"({"name":""})"}}}));
  EXPECT_FALSE(
      CommandFrom({.action = std::string(notify::kDefaultAction), .data = {{"command", "{"}}}));
}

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

int Count(const std::string& text, std::string_view part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(SystemNotifier, WithoutABusLogsOnceAndDropsTheNotices) {
  dravo::testing::TempDir logs{"notifier-logs"};
  {
    auto logger = logging::Logger::New(logs.path(), logging::kInfo, false);
    ASSERT_TRUE(logger);
    SystemNotifier notifier(*logger,
                            notify::NewSessionBusService(
                                {.app_name = "Dravo", .address = "unix:path=/nonexistent/bus"}),
                            [](const app::Command&) { ADD_FAILURE() << "nothing was shown"; });
    notifier.Notify(Down());
    notifier.Notify(Down());
  }
  EXPECT_EQ(Count(Read(logs.path()), "system notifications are unavailable"), 1);
}

class Opened {
 public:
  void Add(const app::Command& command) {
    std::lock_guard lock(mu_);
    commands_.push_back(command);
    cv_.notify_all();
  }
  std::vector<app::Command> Wait(std::size_t count) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 30s, [&] { return commands_.size() >= count; });
    return commands_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<app::Command> commands_;
};

TEST(SystemNotifier, AMonitorGoingDownIsShownOnceAndItsClickOpensTheMonitor) {
  if (!notify::testing::SessionBusTests()) GTEST_SKIP() << "needs its own session bus";
  notify::testing::FakeNotificationServer server;
  Opened opened;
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
  entry.interval_seconds = 3600;
  entry.request.method = "GET";
  entry.request.url = "http://127.0.0.1:" + std::to_string(dravo::testing::FreePort()) + "/health";
  ASSERT_TRUE(workspace->Monitors().Save(base::Context(), "", entry));
  app::MonitoringEngine engine(app::MonitoringDeps{});
  engine.SetNotifier([notifier](const alert::Alert& alert) { notifier->Notify(alert); });
  engine.Start(base::Context(), workspace);

  const auto shown = server.Wait(1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "“Orders” is down");
  EXPECT_THAT(shown[0].body, ::testing::StartsWith("Couldn’t connect to the server"));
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
  EXPECT_EQ(server.Now().size(), 1u);
}

}  // namespace
}  // namespace dravo::desktop
