// The memory of a long monitoring report over a large catalogue, on the report writer the program
// runs: a workspace folder with TARGETS (6,000) monitor files and a history of DAYS (2) of checks
// of each every STEP seconds (1,800), generated straight into the tables, then the plan and the
// report of the folder over the longest period the dialog accepts (a century of calendar days
// ending today), written to files in the folder. Prints the peak resident memory above the idle
// process of the plan and of the report beside their limit of 512 MiB, and the report's time and
// checks; the exit status is 2 when a figure passes the limit or the report misses checks. Saving
// the monitor files one by one, as the program does, takes most of the run (minutes at 6,000).
//
//   dravo_bench_uptime_report_memory [--targets N] [--days N] [--step-seconds N] [--dir F]

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/monitoring/insight/report_plan.h"
#include "app/monitoring/insight/report_writer.h"
#include "app/monitoring/monitoring_test_support.h"
#include "base/context.h"
#include "bench/peak_memory.h"
#include "bench/uptime/bench_history.h"

namespace {

using namespace dravo;
using Clock = std::chrono::steady_clock;

constexpr long kLimitKB = 512 * 1024;

class FileSink final : public monitoringreport::ByteSink {
 public:
  explicit FileSink(const std::filesystem::path& path) : out_(path, std::ios::binary) {}
  l10n::Result<void> Write(std::string_view bytes) override {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out_) return std::unexpected(l10n::Error::Plain("write the report file"));
    return {};
  }

 private:
  std::ofstream out_;
};

std::string DateOf(std::chrono::sys_days day) {
  const std::chrono::year_month_day date(day);
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

double MiB(long kb) { return static_cast<double>(kb) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  int targets = 6000;
  int days = 2;
  std::int64_t step_seconds = 1800;
  std::filesystem::path dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--targets") targets = std::atoi(argv[i + 1]);
    if (flag == "--days") days = std::atoi(argv[i + 1]);
    if (flag == "--step-seconds") step_seconds = std::atoll(argv[i + 1]);
    if (flag == "--dir") dir = argv[i + 1];
  }
  const bench::BenchFolder folder(dir, "dravo-report-memory-bench");
  const base::Context ctx;
  const base::Time now = base::Now();
  {
    auto db = bench::OpenWorkspace(ctx, folder);
    if (!db) return 1;
    const std::int64_t day_ms = 86'400'000;
    const std::int64_t end_ms = base::UnixMillis(now) / day_ms * day_ms;
    if (!bench::GenerateHistory(ctx, *db, targets, step_seconds * 1000, end_ms - days * day_ms,
                                end_ms)) {
      return 1;
    }
  }
  app::testing::FolderWorkspace workspace(folder.path, true);
  const auto written = Clock::now();
  std::filesystem::create_directories(folder.path / "monitors" / "uptime");
  for (int i = 1; i <= targets; ++i) {
    vault::MonitorEntry entry;
    entry.id = uptime::MonitorID(fmt::format("monitor-{}", i));
    entry.name = fmt::format("Service {:05}", i);
    entry.interval_seconds = step_seconds;
    entry.request.method = "GET";
    entry.request.url = fmt::format("https://service-{}.example.com/health", i);
    if (auto saved = workspace.Monitors().Save(ctx, "", entry); !saved) {
      fmt::print(stderr, "save a monitor: {}\n", saved.error().Message());
      return 1;
    }
  }
  fmt::print("wrote {} monitor files in {:.1f} s\n", targets,
             std::chrono::duration<double>(Clock::now() - written).count());

  // The longest period: kLongestReportDays calendar dates ending today (UTC).
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  const app::ReportPeriod century{
      .kind = "custom",
      .from = DateOf(today - std::chrono::days(app::kLongestReportDays - 1)),
      .to = DateOf(today)};
  const app::ReportScope scope{.kind = "folder", .id = "", .environment = ""};
  const app::ReportClock clock{.now = now, .zone = nullptr};

  const long idle = bench::StatusKB("VmRSS:");
  bench::ResetPeak();
  auto plan = app::PlanReportIn(ctx, workspace, "en", scope, century, clock, {});
  if (!plan) {
    fmt::print(stderr, "plan: {}\n", plan.error().Message());
    return 1;
  }
  const long plan_peak = bench::StatusKB("VmHWM:") - idle;

  bench::ResetPeak();
  const auto started = Clock::now();
  auto target = app::ReportTargetIn(ctx, workspace, "en", scope, century, clock, {});
  if (!target) {
    fmt::print(stderr, "target: {}\n", target.error().Message());
    return 1;
  }
  FileSink html(folder.path / "report.html");
  FileSink csv(folder.path / "report.csv");
  app::ReportMeter meter("bench", plan->checks, {});
  auto report =
      app::WriteReportOf(ctx, {.workspace = workspace, .product = "bench"}, meter, *target,
                         {.html = &html,
                          .csv = &csv,
                          .csv_name = "report.csv",
                          .scratch = folder.path.string(),
                          .language = "en"});
  meter.Close();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const long report_peak = bench::StatusKB("VmHWM:") - idle;
  if (!report) {
    fmt::print(stderr, "report: {}\n", report.error().Message());
    return 1;
  }
  const std::int64_t expected = static_cast<std::int64_t>(targets) * (days * 86'400 / step_seconds);
  fmt::print("{} days of {} targets: {} checks ({} expected), {:.1f} MiB of HTML in {:.1f} s\n",
             target->period.Days(), plan->targets, report->rows, expected,
             static_cast<double>(report->html_bytes) / 1048576.0, seconds);
  fmt::print("plan: {:.0f} MiB above idle (limit {:.0f} MiB)\n", MiB(plan_peak), MiB(kLimitKB));
  fmt::print("report: {:.0f} MiB above idle (limit {:.0f} MiB)\n", MiB(report_peak), MiB(kLimitKB));
  const bool within = plan_peak <= kLimitKB && report_peak <= kLimitKB;
  return within && report->rows == expected ? 0 : 2;
}
