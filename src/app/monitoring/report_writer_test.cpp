/*
 * Writes reports through a monitoring engine into in-memory sinks, then drives the run registry
 * and the progress meter on their own. The fixture gives the engine an event hub and subscribes to
 * its report progress, so a test can check both the returned result and the stages published on
 * the way. Each progress event is stored under a mutex and may call a hook, which lets a test act
 * in the middle of a run. The registry and meter tests need no engine or workspace.
 */
#include "app/monitoring/insight/report_writer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/monitoring/insight/insight_test_support.h"
#include "app/monitoring/monitoring_engine.h"
#include "app/shared/errors.h"
#include "domain/uptime/cause.h"
#include "testing/command.h"
#include "testing/files.h"

namespace dravo::app {
namespace {

using testing::At;

// Appends, so a report may arrive in any number of pieces. Nothing clears the text, so a second
// report in the same test adds to the first.
class StringSink final : public monitoringreport::ByteSink {
 public:
  l10n::Result<void> Write(std::string_view bytes) override {
    text.append(bytes);
    return {};
  }
  std::string text;
};

struct Event {
  std::string id, stage;
  std::int64_t checks = 0, expected = 0;
};

class ReportWriterTest : public testing::InsightTest {
 protected:
  ReportWriterTest() {
    MonitoringDeps deps;
    // The clock stands an hour after kSpan ends, so the whole period is in the past.
    deps.now = [] { return At("2026-06-01T13:00:00Z"); };
    deps.product = {.name = "Dravo", .version = "1.0"};
    deps.workspace = [this]() -> l10n::Result<std::shared_ptr<MonitoringWorkspace>> {
      // The aliasing constructor with an empty owner makes a shared pointer that owns nothing:
      // workspace_ belongs to the fixture and must not be deleted through it.
      return std::shared_ptr<MonitoringWorkspace>(std::shared_ptr<void>(), &workspace_);
    };
    deps.events = hub_;
    engine_ = std::make_unique<MonitoringEngine>(std::move(deps));
    // The hook runs with mu_ held. A hook that called Stages() would lock the same non-recursive
    // mutex again and hang.
    progress_ = hub_->Subscribe<ReportProgress>([this](const ReportProgress& progress) {
      std::lock_guard lock(mu_);
      events_.push_back({progress.report, progress.stage, progress.checks, progress.expected});
      if (on_event_) on_event_(progress.report, progress.stage);
    });
  }
  // The engine goes first, while the sinks, the mutex and the subscription are still alive. Left
  // to member order, it would be destroyed after most of them.
  ~ReportWriterTest() override { engine_.reset(); }

  ReportSink Sink() {
    // The sinks are passed by address, so every report of a test lands in the same html_ and csv_.
    return {.html = &html_, .csv = &csv_, .csv_name = "r.csv", .scratch = dir_.path().string()};
  }
  l10n::Result<ReportResult> Write(const std::string& id, const ReportScope& scope) {
    return engine_->Insight().WriteReport(base::Context(), id, scope, kSpan, Sink());
  }
  std::vector<std::string> Stages() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const Event& e : events_) out.push_back(e.stage);
    return out;
  }

  const ReportPeriod kSpan{
      .kind = "span", .start = At("2026-06-01T00:00:00Z"), .end = At("2026-06-01T12:00:00Z")};
  std::shared_ptr<base::EventHub> hub_ = std::make_shared<base::EventHub>();
  std::unique_ptr<MonitoringEngine> engine_;
  StringSink html_, csv_;
  std::mutex mu_;
  std::vector<Event> events_;
  std::function<void(const std::string&, const std::string&)> on_event_;
  // Declared last, so it is destroyed before the mutex, the list and the hook that its callback
  // uses.
  base::Subscription progress_;
};

TEST_F(ReportWriterTest, WritesTheCSVThenTheDocumentAndPublishesEachStage) {
  const std::string api = Monitor("api", "Shop");
  const std::string web = Monitor("web", "Shop");
  Check(api, "2026-06-01T08:00:00Z", uptime::kStatusUp);
  Check(api, "2026-06-01T09:00:00Z", uptime::kStatusDown, uptime::kCauseTimeout);
  Check(web, "2026-06-01T10:00:00Z", uptime::kStatusUp);
  Check(web, "2026-06-01T12:30:00Z", uptime::kStatusUp);  // after the period

  auto written = Write("r1", {.kind = "folder", .id = "Shop"});
  ASSERT_TRUE(written) << written.error().Message();
  // Four checks are stored, but the one at 12:30 lies past the end of the period at 12:00, which
  // leaves three rows.
  EXPECT_EQ(written->rows, 3);
  EXPECT_EQ(written->csv_bytes, static_cast<std::int64_t>(csv_.text.size()));
  EXPECT_EQ(written->html_bytes, static_cast<std::int64_t>(html_.text.size()));
  EXPECT_EQ(written->from, kSpan.start);
  EXPECT_EQ(written->to, kSpan.end);
  // The footer names the CSV by the start of its digest.
  EXPECT_NE(html_.text.find(written->sha256.substr(0, 12)), std::string::npos);

  // An outside tool hashes the same bytes, so the digest is not compared with itself. The output
  // of sha256sum starts with 64 hex digits, followed by the file name.
  const auto file = dir_.path() / "checks.csv";
  dravo::testing::WriteFile(file, csv_.text);
  const auto sum = dravo::testing::Shell("sha256sum " + dravo::testing::Quoted(file.string()));
  EXPECT_EQ(sum.output.substr(0, 64), written->sha256);

  EXPECT_EQ(written->summary.monitor_count, 2);
  EXPECT_EQ(written->summary.checks, 3);
  ASSERT_EQ(written->summary.monitors.size(), 2u);
  EXPECT_EQ(written->summary.monitors[0].name, "api");
  EXPECT_EQ(written->summary.monitors[0].folder, "Shop");
  // One check up and one down: 1 / 2 = 0.5.
  EXPECT_DOUBLE_EQ(written->summary.monitors[0].availability, 0.5);

  EXPECT_EQ(Stages(), (std::vector<std::string>{"read", "bodies", "write"}));
  // Taken only after Stages() has returned, since that locks mu_ itself.
  std::lock_guard lock(mu_);
  EXPECT_EQ(events_.front().checks, 0);
  EXPECT_EQ(events_.back().checks, 3);
  for (const Event& e : events_) {
    EXPECT_EQ(e.id, "r1");
    // The expected total must stay the same through the run; its value is not fixed here.
    EXPECT_EQ(e.expected, events_.front().expected);
  }
}

TEST_F(ReportWriterTest, CancellingWhileReadingGivesTheCancellationAndNoDocument) {
  const std::string api = Monitor("api", "");
  Check(api, "2026-06-01T08:00:00Z", uptime::kStatusUp);
  // Cancels from inside the first progress event, by the id the event carries, so the run is
  // certain to be under way.
  on_event_ = [this](const std::string& id, const std::string& stage) {
    if (stage == "read") engine_->Insight().CancelReport(id);
  };
  auto written = Write("r1", {.kind = "monitor", .id = api});
  ASSERT_FALSE(written);
  EXPECT_TRUE(l10n::IsCanceled(written.error())) << written.error().Message();
  EXPECT_TRUE(html_.text.empty());
  // No later stage was published, so the run stopped before the bodies were read.
  EXPECT_EQ(Stages(), std::vector<std::string>{"read"});

  // The id is free again: the next report with it runs to the end.
  on_event_ = nullptr;
  EXPECT_TRUE(Write("r1", {.kind = "monitor", .id = api}));
}

TEST_F(ReportWriterTest, RefusalsComeBeforeAnyEvent) {
  const std::string api = Monitor("api", "");
  // Only the CSV target is missing; the rest of the sink is complete, so the refusal can come from
  // nothing else.
  ReportSink no_csv = Sink();
  no_csv.csv = nullptr;
  auto refused = engine_->Insight().WriteReport(base::Context(), "r",
                                                {.kind = "monitor", .id = api}, kSpan, no_csv);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(kReportNoTarget));
  auto unknown = Write("r", {.kind = "host", .id = "nowhere.example.com"});
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().Is(kUnknownReportScope));
  EXPECT_TRUE(Stages().empty());

  // Default dependencies have no workspace function, so the answer is kNoWorkspace even with a
  // complete sink.
  MonitoringEngine closed{MonitoringDeps{}};
  auto none = closed.Insight().WriteReport(base::Context(), "r", {.kind = "monitor", .id = api},
                                           kSpan, Sink());
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(kNoWorkspace));
}

TEST(ReportRuns, ALaterRunOfAnIdCancelsTheEarlierAndKeepsItsOwnEntry) {
  ReportRuns runs(nullptr);
  auto first = runs.Begin(base::Context(), "r");
  auto second = runs.Begin(base::Context(), "r");
  EXPECT_TRUE(first.ctx.Cancelled());
  EXPECT_FALSE(second.ctx.Cancelled());
  // The first run ends after the second has taken over the id. Its finish must leave the second's
  // entry in place, or the Cancel below would find nothing to stop.
  first.finish();
  runs.Cancel("r");
  EXPECT_TRUE(second.ctx.Cancelled());
  second.finish();

  // Without an id nothing is registered; the caller's own cancellation still reaches the run.
  std::stop_source caller;
  auto anonymous = runs.Begin(base::Context(caller.get_token()), "");
  // An empty id must not act as a key shared by all anonymous runs.
  runs.Cancel("");
  EXPECT_FALSE(anonymous.ctx.Cancelled());
  caller.request_stop();
  EXPECT_TRUE(anonymous.ctx.Cancelled());
  anonymous.finish();
}

TEST(ReportMeter, TicksOnlyWhenTheCountChangedAndStopsOnClose) {
  std::mutex mu;
  std::vector<std::int64_t> seen;
  ReportMeter meter("r", 10,
                    [&](const std::string&, const std::string&, std::int64_t checks, std::int64_t) {
                      std::lock_guard lock(mu);
                      seen.push_back(checks);
                    });
  meter.Add(5);  // before any stage nothing is published
  std::this_thread::sleep_for(kReportTick * 2);
  meter.Enter("read");
  // Counts from another thread, as the meter must accept additions while it is ticking.
  std::thread reader([&] { meter.Add(4); });
  reader.join();
  // Waits for the second event by polling, at most 50 quarter ticks, or 12.5 ticks, so a slow
  // machine does not fail the test.
  for (int i = 0; i < 50; ++i) {
    {
      std::lock_guard lock(mu);
      if (seen.size() >= 2) break;
    }
    std::this_thread::sleep_for(kReportTick / 4);
  }
  std::this_thread::sleep_for(kReportTick * 2);  // unchanged: no further event
  meter.Close();
  // An addition after Close must not be published, so no 10 may show up in the list.
  meter.Add(1);
  std::this_thread::sleep_for(kReportTick * 2);
  std::lock_guard lock(mu);
  // Entering the stage publishes the 5 counted before it, and a later tick publishes 5 + 4 = 9.
  EXPECT_EQ(seen, (std::vector<std::int64_t>{5, 9}));
}

}  // namespace
}  // namespace dravo::app
