// Building monitoring reports: 30 days of checks of 50 targets every 60 s (about 2.2 million,
// generated straight into the tables with their rollups) are read into a report from every stored
// check by three readers, and into the insight report from aggregates alone. Prints the time of
// each (the best of a few runs), the time of reading the checks alone, and the checks counted; the
// exit status is 2 when a report is missing checks.
//
//   dravo_bench_uptime_report [--targets N] [--days N] [--step-seconds N] [--runs N]
//                             [--zone NAME] [--dir F]

#include <date/tz.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/context.h"
#include "bench/uptime/bench_history.h"
#include "domain/uptime/report_build.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/monitoring.h"
#include "platform/storage/sqlite/monitoring_report_source.h"

namespace {

using namespace dravo;
using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Reads every check as the report does and hands none on: the reading's share of the time.
class ReadOnly : public sqlite::MonitoringReportSource {
 public:
  using MonitoringReportSource::MonitoringReportSource;
  l10n::Result<void> Scan(const base::Context& ctx, const uptime::HistoryQuery& query,
                          const std::function<l10n::Result<void>(const uptime::Beat&)>&) override {
    return MonitoringReportSource::Scan(
        ctx, query, [](const uptime::Beat&) -> l10n::Result<void> { return {}; });
  }
};

}  // namespace

int main(int argc, char** argv) {
  int targets = 50;
  int days = 30;
  std::int64_t step_seconds = 60;
  int runs = 3;
  std::string zone;
  std::filesystem::path dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--targets") targets = std::atoi(argv[i + 1]);
    if (flag == "--days") days = std::atoi(argv[i + 1]);
    if (flag == "--step-seconds") step_seconds = std::atoll(argv[i + 1]);
    if (flag == "--runs") runs = std::atoi(argv[i + 1]);
    if (flag == "--zone") zone = argv[i + 1];
    if (flag == "--dir") dir = argv[i + 1];
  }
  const bench::BenchFolder folder(dir, "dravo-report-bench");
  const base::Context ctx;
  auto db = bench::OpenWorkspace(ctx, folder);
  if (!db) return 1;
  // Whole UTC days ending at the last midnight.
  const std::int64_t day_ms = 86'400'000;
  const std::int64_t end_ms = base::UnixMillis(base::Now()) / day_ms * day_ms;
  const std::int64_t from_ms = end_ms - days * day_ms;
  if (!bench::GenerateHistory(ctx, *db, targets, step_seconds * 1000, from_ms, end_ms)) return 1;
  sqlite::MonitoringRepository history(*db);
  sqlite::MonitoringReportSource source(history);
  std::vector<uptime::ReportMonitor> rows;
  std::vector<uptime::TargetID> keys;
  for (int i = 1; i <= targets; ++i) {
    uptime::ReportMonitor row;
    row.id = uptime::TargetID(fmt::format("monitor-{}", i));
    row.name = row.id.String();
    keys.push_back(row.id);
    rows.push_back(std::move(row));
  }
  const uptime::ReportPeriod period{base::FromUnixMillis(from_ms), base::FromUnixMillis(end_ms),
                                    zone.empty() ? nullptr : date::locate_zone(zone)};
  const std::int64_t expected =
      static_cast<std::int64_t>(targets) *
      ((end_ms - from_ms + step_seconds * 1000 - 1) / (step_seconds * 1000));

  bool complete = true;
  Clock::duration best_checks = Clock::duration::max();
  Clock::duration best_insight = Clock::duration::max();
  Clock::duration best_reading = Clock::duration::max();
  ReadOnly reader(history);
  for (int run = 0; run < runs; ++run) {
    auto started = Clock::now();
    if (!uptime::BuildReport(ctx, reader, period, rows)) return 1;
    best_reading = std::min(best_reading, Clock::now() - started);

    started = Clock::now();
    auto report = uptime::BuildReport(ctx, source, period, rows);
    best_checks = std::min(best_checks, Clock::now() - started);
    if (!report) {
      fmt::print(stderr, "report: {}\n", report.error().Message());
      return 1;
    }
    complete = complete && report->total.checks == expected;
    if (run == 0) fmt::print("report of {} checks ({} expected)\n", report->total.checks, expected);

    started = Clock::now();
    auto insight = uptime::BuildInsight(ctx, source, period, rows, keys);
    best_insight = std::min(best_insight, Clock::now() - started);
    if (!insight) {
      fmt::print(stderr, "insight: {}\n", insight.error().Message());
      return 1;
    }
    complete = complete && insight->total.checks == expected;
  }
  fmt::print(
      "from every check: {:.0f} ms (reading alone {:.0f} ms); from aggregates: {:.1f} ms "
      "(best of {})\n",
      Millis(best_checks), Millis(best_reading), Millis(best_insight), runs);
  return complete ? 0 : 2;
}
