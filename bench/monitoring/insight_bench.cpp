// The monitoring page's insight at a team's size, through the service as the page calls it: a
// folder of MONITORS (1,500) monitors on four stands (6,000 targets) with DAYS (7) days of checks
// every STEP (600) s, generated straight into the workspace's history with their hour, day and
// server rollups. Times the week's Insight (the first call after opening and the best warm one),
// InsightStrips for every target past the answer's strips, and the comparison with the previous
// week, beside a bare SQLite read of the same period's rollup rows in the same run; and the
// process's memory before, at the peak of and after each call (anonymous memory: pages of the
// database mapped from the file are the system's file cache, counted apart).
//
//   dravo_bench_monitoring_insight [--monitors N] [--days N] [--step-seconds N] [--runs N]
//                                  [--keep 1]

#include <fmt/format.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/methods.h"
#include "api/monitoring/monitoring_insight_dto.h"
#include "api/monitoring/monitoring_service.h"
#include "api/shell.h"
#include "app/monitoring/checks/monitoring_store.h"
#include "app/monitoring/monitoring_engine.h"
#include "app/runtime.h"
#include "base/json.h"
#include "bench/peak_memory.h"
#include "bench/uptime/bench_history.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/vault/layout.h"

namespace {

using namespace dravo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kStands = 4;
constexpr std::int64_t kHourMs = 3'600'000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

int Flag(int argc, char** argv, std::string_view name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) return std::atoi(argv[i + 1]);
  }
  return fallback;
}

class Silent final : public api::Broadcaster {
 public:
  void Emit(std::string_view, std::vector<std::string>) override {}
  bool Listening() const override { return false; }
};

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The monitors as files, paused so that the schedule checks none of them.
void WriteMonitors(const fs::path& space, int monitors) {
  const fs::path fleet = space / "monitors" / "uptime" / "fleet";
  std::string stands = R"({"version":1,"stands":[)";
  for (int s = 0; s < kStands; ++s) {
    stands += fmt::format(R"({}{{"environmentId":"stand-{}","scheduled":false}})", s ? "," : "", s);
  }
  WriteFile(fleet / "folder.json", stands + "]}");
  for (int i = 0; i < monitors; ++i) {
    WriteFile(
        fleet / fmt::format("m{:04}.monitor.json", i),
        fmt::format(R"({{"id":"m{0:04}","name":"Service {0:04}","paused":true,)"
                    R"("intervalSeconds":600,)"
                    R"("request":{{"method":"GET","url":"https://s{0}.example.com/health"}}}})",
                    i));
  }
}

// Checks of every target every `step` ms in [from, end): one in 50 down with a 503 (an incident
// until the next check), one in 50 pending on a timeout, one in 7 of the rest degraded and slow;
// each monitor's stands answer from the monitor's own server. Then the rollups, summed from the
// checks in bulk.
std::string HistorySQL(int monitors, std::int64_t step, std::int64_t from, std::int64_t end) {
  return fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < {0})\n"
      "INSERT INTO monitor_terms (term, kind, value)\n"
      "  SELECT i + 1, 1, '10.' || (i / 256) || '.' || (i % 256) || '.1:443' FROM n;\n"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < {0} * {4})\n"
      "INSERT INTO monitor_keys (\"key\", monitor_id)\n"
      "  SELECT i + 1, printf('m%04d~stand-%d', i / {4}, i % {4}) FROM n;\n"
      "CREATE TEMP TABLE t(at INTEGER PRIMARY KEY);\n"
      "WITH RECURSIVE s(at) AS (SELECT {1} UNION ALL SELECT at + {2} FROM s WHERE at + {2} < {3})\n"
      "INSERT INTO t SELECT at FROM s;\n"
      "INSERT INTO monitor_checks (monitor, at, status, code, total, cause, remarks, server)\n"
      "SELECT k.key, t.at + k.key % 1000,\n"
      "  CASE (t.at / {2} + k.key) % 50 WHEN 0 THEN 4 WHEN 25 THEN 3 ELSE\n"
      "    CASE WHEN (t.at / {2} + k.key) % 7 = 0 THEN 2 ELSE 1 END END,\n"
      "  CASE (t.at / {2} + k.key) % 50 WHEN 0 THEN 503 WHEN 25 THEN 0 ELSE 200 END,\n"
      "  400 + (t.at / {2} * 7 + k.key) % 3000,\n"
      "  CASE (t.at / {2} + k.key) % 50 WHEN 0 THEN 2 WHEN 25 THEN 1 ELSE 0 END,\n"
      "  CASE WHEN (t.at / {2} + k.key) % 50 NOT IN (0, 25) AND (t.at / {2} + k.key) % 7 = 0\n"
      "    THEN 1 ELSE 0 END,\n"
      "  1 + (k.key - 1) / {4}\n"
      "FROM monitor_keys AS k, t ORDER BY k.key, t.at;\n"
      "INSERT INTO monitor_hours (monitor_id, hour, checks, up, degraded, down, pending,\n"
      "  total_ms_sum, total_ms_max, fail_timeout, fail_server_error, remark_slow, lat_09, "
      "lat_12)\n"
      "SELECT k.monitor_id, c.at - c.at % 3600000 AS slot, sum(c.status <> 3), sum(c.status = 1),\n"
      "  sum(c.status = 2), sum(c.status = 4), sum(c.status = 3),\n"
      "  sum(CASE WHEN c.status <> 3 THEN c.total ELSE 0 END) / 10.0,\n"
      "  max(CASE WHEN c.status <> 3 THEN c.total ELSE 0 END) / 10.0, sum(c.status = 3),\n"
      "  sum(c.status = 4), sum(c.remarks = 1), sum(c.status IN (1, 2) AND c.total < 1500),\n"
      "  sum(c.status IN (1, 2) AND c.total >= 1500)\n"
      "FROM monitor_checks AS c JOIN monitor_keys AS k ON k.key = c.monitor\n"
      "GROUP BY c.monitor, slot;\n"
      "INSERT INTO monitor_days (monitor_id, day, checks, up, degraded, down, pending,\n"
      "  total_ms_sum, total_ms_max, fail_timeout, fail_server_error, remark_slow, lat_09, "
      "lat_12)\n"
      "SELECT monitor_id, hour - hour % 86400000 AS slot, sum(checks), sum(up), sum(degraded),\n"
      "  sum(down), sum(pending), sum(total_ms_sum), max(total_ms_max), sum(fail_timeout),\n"
      "  sum(fail_server_error), sum(remark_slow), sum(lat_09), sum(lat_12)\n"
      "FROM monitor_hours GROUP BY monitor_id, slot;\n"
      "INSERT INTO monitor_server_hours (monitor, slot, server, checks, fail_timeout,\n"
      "  fail_server_error)\n"
      "SELECT monitor, at - at % 3600000 AS slot, server, count(*), sum(status = 3),\n"
      "  sum(status = 4) FROM monitor_checks GROUP BY monitor, slot, server;\n"
      "INSERT INTO monitor_server_days (monitor, slot, server, checks, fail_timeout,\n"
      "  fail_server_error)\n"
      "SELECT monitor, slot - slot % 86400000 AS day, server, sum(checks), sum(fail_timeout),\n"
      "  sum(fail_server_error) FROM monitor_server_hours GROUP BY monitor, day, server;\n"
      "DROP TABLE t;\n"
      // Each down check an incident, over when the next check came up.
      "INSERT INTO monitor_incidents (id, monitor_id, started_at, ended_at, message, status_code,\n"
      "  cause, server)\n"
      "SELECT printf('i%d-%d', c.monitor, c.at), k.monitor_id, c.at, c.at + {2}, 'status 503',\n"
      "  503, 'server-error', t.value FROM monitor_checks AS c\n"
      "  JOIN monitor_keys AS k ON k.key = c.monitor JOIN monitor_terms AS t ON t.term = c.server\n"
      "  WHERE c.status = 4;\n"
      // A workspace that has been checking has rebuilt every target's windows once.
      "INSERT INTO monitor_unstable_ready (monitor) SELECT \"key\" FROM monitor_keys;\n",
      monitors, from, step, end, kStands);
}

bool Generate(const fs::path& file, int monitors, std::int64_t step, std::int64_t from,
              std::int64_t end) {
  const base::Context ctx;
  auto db = sqlite::Database::Open(ctx, sqlite::DefaultOptions(file.string()));
  if (!db) {
    fmt::print(stderr, "open: {}\n", db.error().Message());
    return false;
  }
  return bench::WriteHistory(ctx, *db, HistorySQL(monitors, step, from, end));
}

// The period's rollup rows read as plainly as SQLite can: every hour row of the period with all
// its counters, and every server hour row, on one connection.
struct BareRead {
  std::int64_t rows = 0;
  std::int64_t checks = 0;
};

BareRead ReadBare(const fs::path& file, std::int64_t from, std::int64_t to) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  BareRead out;
  for (std::string_view sql :
       {"SELECT * FROM monitor_hours WHERE hour >= ?1 AND hour < ?2",
        "SELECT * FROM monitor_server_hours WHERE slot >= ?1 AND slot < ?2"}) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, from);
    sqlite3_bind_int64(stmt, 2, to);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      ++out.rows;
      const int columns = sqlite3_column_count(stmt);
      std::int64_t sum = 0;
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_TEXT) {
          sum += sqlite3_column_bytes(stmt, c);
        } else {
          sum += sqlite3_column_int64(stmt, c);
        }
      }
      out.checks += sum & 1;
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return out;
}

long KB(const char* field) { return bench::StatusKB(field); }

// Anonymous resident memory sampled while a call runs: its peak, beside the start and the end.
struct Memory {
  long before = 0, peak = 0, after = 0;
};

template <class F>
Memory Sampled(F call) {
  Memory m;
  m.before = KB("RssAnon:");
  std::atomic<bool> done = false;
  std::atomic<long> peak = m.before;
  std::jthread sampler([&] {
    while (!done) {
      peak = std::max(peak.load(), KB("RssAnon:"));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  call();
  done = true;
  sampler.join();
  m.after = KB("RssAnon:");
  m.peak = std::max(peak.load(), m.after);
  return m;
}

std::string MiB(long kb) { return fmt::format("{:.0f} MiB", kb / 1024.0); }

}  // namespace

int main(int argc, char** argv) {
  const int monitors = Flag(argc, argv, "--monitors", 1500);
  const int days = Flag(argc, argv, "--days", 7);
  const std::int64_t step = Flag(argc, argv, "--step-seconds", 600) * 1000LL;
  const int runs = std::max(1, Flag(argc, argv, "--runs", 3));
  char tmpl[] = "/tmp/dravo-bench-insight-XXXXXX";
  const fs::path home = ::mkdtemp(tmpl);
  for (const char* name :
       {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    ::setenv(name, home.c_str(), 1);
  }
  ::setenv("TZ", "UTC", 1);
  app::Subsystems subsystems;
  subsystems.monitoring = app::NewMonitoring;
  subsystems.monitoring_store = app::NewMonitoringStore;
  auto bootstrapped = app::Runtime::Bootstrap(false, std::move(subsystems));
  if (!bootstrapped) {
    fmt::print(stderr, "runtime: {}\n", bootstrapped.error().Message());
    return 1;
  }
  std::unique_ptr<app::Runtime> runtime = std::move(*bootstrapped);
  const fs::path space = home / "space";
  fs::create_directories(space);
  if (auto opened = runtime->OpenWorkspace({}, space.string()); !opened) {
    fmt::print(stderr, "workspace: {}\n", opened.error().Message());
    return 1;
  }
  (void)runtime->CloseWorkspace({});
  WriteMonitors(space, monitors);
  // A week up to a minute ago: the "week" period starts at the local midnight six days ago, so
  // the checks before it lie in the history as they would.
  const std::int64_t now_ms = base::UnixMillis(base::Now());
  const std::int64_t end_ms = now_ms - 60'000;
  const std::int64_t from_ms = (end_ms - days * 24 * kHourMs) / kHourMs * kHourMs;
  const fs::path database = vault::Layout(space.string()).Database();
  if (!Generate(database, monitors, step, from_ms, end_ms)) return 1;
  if (auto opened = runtime->OpenWorkspace({}, space.string()); !opened) {
    fmt::print(stderr, "workspace: {}\n", opened.error().Message());
    return 1;
  }

  Silent silent;
  api::Methods methods;
  api::MonitoringService service(*runtime->MonitoringEngine(), runtime->Events(), silent, nullptr);
  service.Bind(methods);
  auto call = [&](std::string_view method, const std::string& args) -> std::string {
    auto answer = methods.Call(api::MonitoringService::kServiceName, method, args);
    if (!answer) {
      fmt::print(stderr, "{}: {}\n", method, answer.error().Message());
      std::exit(1);
    }
    return std::move(*answer);
  };
  const std::string scope = R"({"kind":"folder","id":"","environmentId":""})";
  const std::string week = R"({"kind":"week","from":"","to":""})";
  const std::string previous = R"({"kind":"previous","from":"","to":""})";

  // The first insight after opening, then the warm ones.
  std::string insight_json;
  Clock::duration first{};
  const Memory first_memory = Sampled([&] {
    const auto started = Clock::now();
    insight_json = call("Insight", "[" + scope + "," + week + "]");
    first = Clock::now() - started;
  });
  std::optional<api::MonitoringInsightDTO> insight;
  insight.emplace();
  if (!base::json::Unmarshal(insight_json, *insight)) {
    fmt::print(stderr, "the insight did not decode\n");
    return 1;
  }
  const std::int64_t from = base::UnixMillis(*base::ParseTime(insight->from));
  const std::int64_t to = base::UnixMillis(*base::ParseTime(insight->to));
  std::vector<std::string> rest;
  for (std::size_t i = static_cast<std::size_t>(insight->strips); i < insight->monitors.size();
       ++i) {
    rest.push_back(insight->monitors[i].id);
  }
  std::int64_t servers = 0;
  for (const auto& server : insight->servers) servers += server.checks;
  fmt::print(
      "{} targets, {} checks in the week's insight ({} counted by the servers), {} strips in "
      "the answer of {:.1f} MiB, {} asked apart\n",
      insight->monitors.size(), insight->totals.checks, servers, insight->strips,
      insight_json.size() / 1048576.0, rest.size());
  const std::string strips_args = "[" + scope + "," + base::json::Marshal(insight->from).value() +
                                  "," + base::json::Marshal(insight->to).value() + "," +
                                  base::json::Marshal(rest).value() + "]";

  Clock::duration bare = Clock::duration::max(), warm = bare, strips = bare, compare = bare;
  BareRead read;
  Memory warm_memory, strips_memory, compare_memory;
  std::size_t compare_bytes = 0;
  for (int run = 0; run < runs; ++run) {
    auto started = Clock::now();
    read = ReadBare(database, from / kHourMs * kHourMs, to);
    bare = std::min(bare, Clock::now() - started);

    warm_memory = Sampled([&] {
      started = Clock::now();
      (void)call("Insight", "[" + scope + "," + week + "]");
      warm = std::min(warm, Clock::now() - started);
    });
    strips_memory = Sampled([&] {
      started = Clock::now();
      (void)call("InsightStrips", strips_args);
      strips = std::min(strips, Clock::now() - started);
    });
    compare_memory = Sampled([&] {
      started = Clock::now();
      compare_bytes = call("Compare", "[" + scope + "," + week + "," + previous + "]").size();
      compare = std::min(compare, Clock::now() - started);
    });
  }
  const double b = Seconds(bare);
  fmt::print("bare read of the period's rollup rows: {} rows in {:.3f} s\n", read.rows, b);
  auto line = [&](std::string_view what, Clock::duration took, double goal) {
    fmt::print("{}: {:.3f} s, {:.1f}x the bare read (goal: at most {}x)\n", what, Seconds(took),
               Seconds(took) / b, goal);
  };
  line("Insight, first call", first, 3);
  line("Insight, warm", warm, 3);
  fmt::print("first call against the warm one: {:.1f}x (goal: at most 2x)\n",
             Seconds(first) / Seconds(warm));
  line(fmt::format("InsightStrips of {} targets", rest.size()), strips, 3);
  line(fmt::format("Compare with the previous week ({} bytes)", compare_bytes), compare, 3);
  auto memory = [](std::string_view what, const Memory& m) {
    fmt::print(
        "memory of {}: {} before, peak {} above it (goal: at most 200 MiB), {} after "
        "(goal: within a few MiB)\n",
        what, MiB(m.before), MiB(m.peak - m.before),
        fmt::format("{:+.1f} MiB", (m.after - m.before) / 1024.0));
  };
  memory("the first Insight", first_memory);
  memory("a warm Insight", warm_memory);
  memory("InsightStrips", strips_memory);
  memory("Compare", compare_memory);
  fmt::print("resident in all {} (of which mapped from files {})\n", MiB(KB("VmRSS:")),
             MiB(KB("RssFile:")));

  (void)runtime->CloseContext({});
  runtime.reset();
  if (Flag(argc, argv, "--keep", 0) == 0) {
    fs::remove_all(home);
  } else {
    fmt::print("kept {}\n", home.string());
  }
  return 0;
}
