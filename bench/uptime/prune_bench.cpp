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
#include "domain/uptime/retention.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/monitoring.h"

namespace {

using namespace dravo;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kYearMs = 365LL * 86'400'000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Checks of one target every `step` ms over the year before `end`, statuses and servers from
// the row number, then the rollups summed from them.
std::string GenerateSQL(int targets, std::int64_t step, std::int64_t end) {
  return fmt::format(
      "INSERT INTO monitor_terms (kind, value) VALUES (1, '10.0.0.1:443'), (1, '10.0.0.2:443');\n"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})\n"
      "INSERT INTO monitor_keys (monitor_id) SELECT 'monitor-' || i FROM n;\n"
      "WITH RECURSIVE t(at) AS (SELECT {1} UNION ALL SELECT at + {2} FROM t WHERE at + {2} < {3})\n"
      "INSERT INTO monitor_checks (monitor, at, status, code, total, cause, server, keep, text)\n"
      "SELECT k.key, t.at, CASE WHEN (t.at / {2} + k.key) % 50 = 0 THEN 4 ELSE 1 END, 200,\n"
      "  400 + (t.at / {2}) % 3000, CASE WHEN (t.at / {2} + k.key) % 50 = 0 THEN 2 ELSE 0 END,\n"
      "  1 + (t.at / {2}) % 2, CASE WHEN (t.at / {2} + k.key) % 50 = 0 THEN 1 ELSE 0 END,\n"
      "  CASE WHEN (t.at / {2} + k.key) % 50 = 0 THEN 'status 503' ELSE '' END\n"
      "FROM monitor_keys AS k, t;\n"
      "INSERT INTO monitor_hours (monitor_id, hour, checks, up, down, total_ms_sum, total_ms_max,\n"
      "  fail_server_error)\n"
      "SELECT k.monitor_id, c.at - c.at % 3600000 AS slot, count(*), sum(c.status = 1),\n"
      "  sum(c.status = 4), sum(c.total) / 10.0, max(c.total) / 10.0, sum(c.status = 4)\n"
      "FROM monitor_checks AS c JOIN monitor_keys AS k ON k.key = c.monitor GROUP BY k.monitor_id, "
      "slot;\n"
      "INSERT INTO monitor_days (monitor_id, day, checks, up, down, total_ms_sum, total_ms_max,\n"
      "  fail_server_error)\n"
      "SELECT monitor_id, hour - hour % 86400000 AS slot, sum(checks), sum(up), sum(down),\n"
      "  sum(total_ms_sum), max(total_ms_max), sum(fail_server_error) FROM monitor_hours GROUP BY\n"
      "  monitor_id, slot;\n"
      "INSERT INTO monitor_server_hours (monitor, slot, server, checks, fail_server_error)\n"
      "SELECT monitor, at - at % 3600000 AS slot, server, count(*), sum(status = 4) FROM\n"
      "  monitor_checks GROUP BY monitor, slot, server;\n"
      "INSERT INTO monitor_server_days (monitor, slot, server, checks, fail_server_error)\n"
      "SELECT monitor, slot - slot % 86400000 AS day, server, sum(checks), sum(fail_server_error)\n"
      "  FROM monitor_server_hours GROUP BY monitor, day, server;\n",
      targets, end - kYearMs, step, end);
}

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
  const bool own_dir = dir.empty();
  if (own_dir) {
    dir = std::filesystem::temp_directory_path() / fmt::format("dravo-prune-bench-{}", getpid());
  }
  std::filesystem::create_directories(dir);
  const base::Context ctx;
  auto db = sqlite::Database::Open(ctx, sqlite::DefaultOptions((dir / "workspace.db").string()));
  if (!db) {
    fmt::print(stderr, "open: {}\n", db.error().Message());
    return 1;
  }
  const base::Time now = base::Now();
  const std::int64_t now_ms = base::UnixMillis(now);
  {
    const auto started = Clock::now();
    auto connection = db->Acquire(ctx);
    if (!connection) return 1;
    auto tx = sqlite::Transaction::Begin(std::move(*connection));
    if (!tx) return 1;
    if (auto done = tx->ExecScript(GenerateSQL(targets, step_minutes * 60'000, now_ms)); !done) {
      fmt::print(stderr, "generate: {}\n", done.error().Message());
      return 1;
    }
    if (!tx->Commit()) return 1;
    fmt::print("generated the history in {:.1f} s\n", Seconds(Clock::now() - started));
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
  if (own_dir) std::filesystem::remove_all(dir);
  return integrity == "ok" && !save_failed ? 0 : 2;
}
