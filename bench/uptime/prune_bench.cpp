// Pruning the monitoring history: a year of checks of 50 targets (one every 10 minutes, about
// 2.6 million, generated straight into the tables with their hour, day and server rollups) is
// pruned to its last six months in batches of 2,000 checks, 50 ms apart, while another thread
// keeps saving checks through SaveBeat. Prints the estimate beforehand, the batches, the time,
// the saves done meanwhile and PRAGMA integrity_check; the exit status is 2 when the check is
// not "ok" or a save failed.
//
//   dravo_bench_uptime_prune [--targets N] [--step-minutes N] [--dir FOLDER]

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "base/context.h"
#include "bench/uptime/bench_history.h"
#include "domain/uptime/retention.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/monitoring.h"

namespace {

using namespace dravo;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kYearMs = 365LL * 86'400'000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  int targets = 50;
  std::int64_t step_minutes = 10;
  std::filesystem::path dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--targets") targets = std::atoi(argv[i + 1]);
    if (flag == "--step-minutes") step_minutes = std::atoll(argv[i + 1]);
    if (flag == "--dir") dir = argv[i + 1];
  }
  const bench::BenchFolder folder(dir, "dravo-prune-bench");
  const base::Context ctx;
  auto db = bench::OpenWorkspace(ctx, folder);
  if (!db) return 1;
  const base::Time now = base::Now();
  const std::int64_t now_ms = base::UnixMillis(now);
  if (!bench::GenerateHistory(ctx, *db, targets, step_minutes * 60'000, now_ms - kYearMs, now_ms)) {
    return 1;
  }
  sqlite::MonitoringRepository history(*db);
  auto size = history.HistorySize(ctx);
  if (!size) return 1;
  fmt::print("history: {} checks, about {:.1f} MB\n", size->checks, size->bytes / 1e6);

  const auto [cutoff, finite] = uptime::Retention("6m").Cutoff(now);
  auto plan = history.PlanPrune(ctx, cutoff);
  if (!plan || !finite) return 1;
  fmt::print("estimate for \"6m\": {} checks, about {:.1f} MB\n", plan->checks, plan->bytes / 1e6);

  std::atomic<bool> pruning = true;
  std::atomic<std::int64_t> saves = 0;
  std::atomic<bool> save_failed = false;
  std::thread saver([&] {
    for (std::int64_t i = 0; pruning; ++i) {
      uptime::Beat beat;
      beat.monitor_id = uptime::TargetID(fmt::format("monitor-{}", 1 + i % targets));
      beat.at = base::FromUnixMillis(now_ms + i);
      beat.status = std::string(uptime::kStatusUp);
      beat.status_code = 200;
      beat.timing.total = std::chrono::milliseconds(40);
      beat.server = "10.0.0.1:443";
      if (auto saved = history.SaveBeat(ctx, beat); !saved) {
        fmt::print(stderr, "save: {}\n", saved.error().Message());
        save_failed = true;
        return;
      }
      ++saves;
    }
  });
  const auto started = Clock::now();
  uptime::Pruned total;
  int batches = 0;
  Clock::duration slowest{};
  for (;;) {
    const auto batch_started = Clock::now();
    auto pruned = history.PruneBatch(ctx, cutoff, uptime::kPruneBatch, now);
    slowest = std::max(slowest, Clock::now() - batch_started);
    if (!pruned) {
      fmt::print(stderr, "prune: {}\n", pruned.error().Message());
      break;
    }
    ++batches;
    total.Add(*pruned);
    if (pruned->checks < uptime::kPruneBatch) break;
    std::this_thread::sleep_for(uptime::kPrunePause);
  }
  const auto took = Clock::now() - started;
  pruning = false;
  saver.join();
  fmt::print(
      "pruned {} checks, about {:.1f} MB, in {} batches, {:.1f} s (slowest batch {:.0f} ms)\n",
      total.checks, total.bytes / 1e6, batches, Seconds(took),
      std::chrono::duration<double, std::milli>(slowest).count());
  fmt::print("saved {} checks meanwhile ({:.0f} a second)\n", saves.load(),
             static_cast<double>(saves.load()) / Seconds(took));
  std::string integrity;
  {
    auto connection = db->Acquire(ctx);
    if (!connection) return 1;
    auto statement = connection->Prepare("PRAGMA integrity_check");
    if (!statement) return 1;
    auto row = statement->Step();
    integrity = row && *row ? statement->Text(0) : "no answer";
  }
  fmt::print("integrity_check: {}\n", integrity);
  return integrity == "ok" && !save_failed ? 0 : 2;
}
