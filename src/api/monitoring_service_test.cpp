// The monitoring service called the way the front end calls it: method names and JSON argument
// arrays through the service binding, answers as JSON text, events through a recording
// broadcaster; checks go to the monitoring tests' loopback status server.

#include "api/monitoring_service.h"

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "api/monitoring_service_test.h"
#include "app/errors.h"
#include "app/monitoring/monitoring_engine.h"
#include "app/monitoring/monitoring_store.h"
#include "app/monitoring_session.h"
#include "platform/storage/vault/monitor_store.h"
#include "testing/peer.h"
#include "testing/temp_dir.h"

namespace dravo::api {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Falls back to the working directory when the variable is unset, so the tests then have to be
// started from the source root.
std::string Source(std::string_view relative) {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + std::string(relative);
}

class MonitoringServiceTest : public testing::MonitoringRuntimeTest {
 protected:
  // The workspace must be open before a session can be had. The monitor is written straight to the
  // store, past the service, so Reload is needed for the engine to learn of it.
  void OpenWithMonitor() {
    ASSERT_TRUE(runtime_->OpenWorkspace({}, Folder("space").string()));
    auto session = runtime_->MonitoringSession();
    ASSERT_TRUE(session);
    vault::MonitorEntry entry;
    entry.id = uptime::MonitorID("m1");
    entry.name = "Orders";
    // An hour between checks keeps repeated scheduled ones out of a test that counts a single
    // check.
    entry.interval_seconds = 3600;
    entry.request.method = "GET";
    origin_ = std::make_unique<dravo::testing::Peer>(
        std::vector<std::string>{"python3", Source("src/app/monitoring/testdata/status_server.py"),
                                 origin_dir_.path().string()});
    // The server has to be running first, since its address is part of the URL.
    entry.request.url = "http://" + origin_->Origin() + "/health";
    entry.request.settings.timeout_ms = 5000;
    auto saved = (*session)->Monitors().Save(base::Context(), "", entry);
    ASSERT_TRUE(saved) << saved.error().Message();
    runtime_->Monitoring().Reload();
  }

  // The data of the first event of that name holding `part`, once it came.
  std::string Event(std::string_view name, std::string_view part = "") {
    // Polls because an event may come after the call that caused it has answered. The limit is
    // generous for slow machines; a match returns at once.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      // The whole record is searched on each pass, so an event sent before this call is found too.
      for (const auto& event : broadcast_.Events()) {
        if (event.name == name && !event.data.empty() &&
            event.data.front().find(part) != std::string::npos) {
          return event.data.front();
        }
      }
      std::this_thread::sleep_for(10ms);
    }
    // On a timeout the text is empty, which makes the caller's expectation fail.
    return {};
  }

  // Declared before the server so that it is destroyed after it: the process is gone before its
  // directory is.
  dravo::testing::TempDir origin_dir_{"status-origin"};
  std::unique_ptr<dravo::testing::Peer> origin_;
};

// Separates the calls that answer without a workspace from those that must refuse with
// kNoWorkspace.
TEST_F(MonitoringServiceTest, WithoutAWorkspaceOnlyTheDraftAndTheHistoryFiguresAnswer) {
  EXPECT_EQ(Ok("ServiceName"), R"("MonitoringService")");
  EXPECT_EQ(Ok("HistorySize"), "null");
  EXPECT_EQ(Ok("HistoryRetention"), "null");
  // The value is checked before the workspace is looked for.
  EXPECT_EQ(Failure("PlanRetention", R"(["1Y"])").Key(), "domain.uptime.error.unknown-retention");
  const std::string draft = Ok("Draft");
  EXPECT_THAT(draft, HasSubstr(R"("name":"New monitor")"));
  EXPECT_THAT(draft, HasSubstr(R"("shapeAlert":true,"assertions":[])"));
  EXPECT_THAT(draft, HasSubstr(R"("revision":"")"));
  // The default name is looked up when Draft is called, so the next draft already follows the new
  // language.
  l10n::Set("ru");
  EXPECT_THAT(Ok("Draft"), HasSubstr(R"("name":"Новый монитор")"));

  // PlanRetention gets an empty value here, which passes the check that "1Y" failed above, and so
  // reaches the missing workspace.
  for (const auto& [method, args] :
       std::vector<std::pair<std::string, std::string>>{{"CheckNow", R"([["m1"]])"},
                                                        {"Beats", R"(["m1", 0, 10])"},
                                                        {"ChangedBeats", R"(["m1", 0, 10])"},
                                                        {"LastShapedExchange", R"(["m1"])"},
                                                        {"AcceptShape", R"(["m1"])"},
                                                        {"PlanRetention", R"([""])"},
                                                        {"Rollups", R"([[], "", "", "hour"])"}}) {
    EXPECT_TRUE(Failure(method, args).Is(app::kNoWorkspace)) << method;
  }
}

// Follows one manual check through its answer, the update event, the stored beats, the rollups and
// the history figures. The later counts of 1 rely on this being the sole check.
TEST_F(MonitoringServiceTest, ACheckAnswersItsBeatAndReachesThePageAndTheHistory) {
  OpenWithMonitor();
  const std::string checked = Ok("CheckNow", R"([["m1"]])");
  EXPECT_THAT(checked, HasSubstr(R"("monitorId":"m1")"));
  EXPECT_THAT(checked, HasSubstr(R"("status":"up","statusCode":200)"));
  EXPECT_THAT(checked, HasSubstr(R"("manual":true)"));
  EXPECT_THAT(checked, HasSubstr(R"("shape":null)"));
  EXPECT_THAT(checked, HasSubstr(R"("chain":null)"));

  // Asking for a non-empty beats list skips updates that carry no beat.
  const std::string update = Event(kMonitoringUpdateEvent, R"("beats":[{)");
  EXPECT_THAT(update, HasSubstr(R"("workspaceId":")"));
  EXPECT_THAT(update, HasSubstr(R"("monitorId":"m1")"));
  EXPECT_THAT(update, HasSubstr(R"("dropped":[])"));

  // A limit below 1 reads one beat; the newest comes first.
  const std::string beats = Ok("Beats", R"(["m1", 0, 0])");
  EXPECT_THAT(beats, HasSubstr(R"("status":"up")"));
  // First and last position agree when the key occurs once. "monitorId" does not match, because
  // the quote must stand right before "id".
  EXPECT_EQ(beats.find(R"("id":)"), beats.rfind(R"("id":)")) << beats;
  // A limit of 900 is answered, not refused.
  EXPECT_EQ(Ok("ChangedBeats", R"(["m1", 0, 900])"), "[]");

  // Any step but "day" reads hour rollups; every remark is written.
  const std::string rollups = Ok("Rollups", R"([["m1"], "", "", "week"])");
  EXPECT_THAT(rollups, HasSubstr(R"("checks":1,"up":1)"));
  EXPECT_THAT(rollups, HasSubstr(R"("failures":{})"));
  EXPECT_THAT(rollups, HasSubstr(R"("remarks":{"certificate":0,"shape":0,"slow":0})"));
  EXPECT_THAT(Ok("HistorySize"), HasSubstr(R"("checks":1)"));
  EXPECT_EQ(Ok("HistoryRetention"),
            R"({"retention":"1y","default":"1y","options":["1m","3m","6m","1y","2y","all"]})");
  // A fresh check is not older than any period; an empty value plans the default.
  const std::string plan = Ok("PlanRetention", R"([""])");
  EXPECT_THAT(plan, HasSubstr(R"("current":"1y","retention":"1y")"));
  EXPECT_THAT(plan, HasSubstr(R"("checks":0,"bytes":0,"shrinks":false)"));
  // One month is shorter than the current year, so the plan is marked as shrinking.
  EXPECT_THAT(Ok("PlanRetention", R"(["1m"])"), HasSubstr(R"("shrinks":true)"));
  // Keeping everything has no cutoff, which is written as an empty string.
  EXPECT_THAT(Ok("PlanRetention", R"(["all"])"), HasSubstr(R"("cutoff":"","checks":0)"));
}

TEST_F(MonitoringServiceTest, ABoundThatIsNoDateFailsWithTheTextItGot) {
  // The workspace has no monitors, so a readable bound leads to an empty list and not to an error.
  ASSERT_TRUE(runtime_->OpenWorkspace({}, Folder("space").string()));
  const l10n::Error failed = Failure("Rollups", R"([[], "yesterday", "", "hour"])");
  EXPECT_EQ(failed.Key(), "core.monitoring.error.bad-moment");
  EXPECT_THAT(failed.Message(), HasSubstr("yesterday"));
  // A fraction and an offset are both accepted; this moment is 22:00:00.5 UTC on 31 December 2025.
  EXPECT_EQ(Ok("Rollups", R"([[], "2026-01-01T00:00:00.5+02:00", "", "day"])"), "[]");
}

TEST_F(MonitoringServiceTest, PrunedHistoryReachesThePage) {
  // No workspace is opened: the announcement is made on the engine directly, and the id in the
  // event is the one passed in.
  engine_->AnnouncePruned("ws1", 3, 4096);
  // The whole text is compared, so a renamed, added or reordered field fails here.
  EXPECT_EQ(Event(kMonitoringPrunedEvent), R"({"workspaceId":"ws1","checks":3,"bytes":4096})");
}

// Covers the values just outside each limit. Overview counts stay within 1 to 100 and beat counts
// within 1 to 500, while 42 passes unchanged.
TEST(MonitoringLimits, ClampTheirCountsAndKnowTheirRanges) {
  EXPECT_EQ(OverviewLimit(0), 1);
  EXPECT_EQ(OverviewLimit(101), 100);
  EXPECT_EQ(BeatsLimit(-5), 1);
  EXPECT_EQ(BeatsLimit(501), 500);
  EXPECT_EQ(BeatsLimit(42), 42);
  struct Case {
    std::string range;
    std::chrono::nanoseconds span, step;
  };
  // Span divided by step gives the points of a series: 60 for an hour, 96 for a day, 168 for a
  // week and 180 for a month. Names are matched by exact case, so "Week" falls back to the day
  // series, as the empty name does.
  for (const Case& c : std::vector<Case>{{"hour", 1h, 1min},
                                         {"day", 24h, 15min},
                                         {"week", 7 * 24h, 1h},
                                         {"month", 30 * 24h, 4h},
                                         {"Week", 24h, 15min},
                                         {"", 24h, 15min}}) {
    EXPECT_EQ(StatsSeriesOf(c.range).span, c.span) << c.range;
    EXPECT_EQ(StatsSeriesOf(c.range).step, c.step) << c.range;
  }
}

}  // namespace
}  // namespace dravo::api
