#pragma once

// The workspace of a monitoring benchmark, and a monitoring history generated straight into its
// tables: checks of `targets` targets every `step` ms in [from, end), statuses and servers from
// the row number (every 50th check of a target fails with a 503 from one of two servers), then
// the hour, day and server rollups summed from them.

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "platform/storage/sqlite/database.h"

namespace dravo::bench {

inline std::string GeneratedHistorySQL(int targets, std::int64_t step, std::int64_t from,
                                       std::int64_t end) {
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
      targets, from, step, end);
}

// The folder a benchmark works in: the one given, else a fresh one it removes itself.
struct BenchFolder {
  std::filesystem::path path;
  bool own = false;

  BenchFolder(std::filesystem::path given, std::string_view prefix) : path(std::move(given)) {
    own = path.empty();
    if (own) {
      path = std::filesystem::temp_directory_path() / fmt::format("{}-{}", prefix, getpid());
    }
    std::filesystem::create_directories(path);
  }
  ~BenchFolder() {
    if (own) std::filesystem::remove_all(path);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
};

// The workspace database of the folder; prints the error when it cannot be opened.
inline std::optional<sqlite::Database> OpenWorkspace(const base::Context& ctx,
                                                     const BenchFolder& folder) {
  auto db =
      sqlite::Database::Open(ctx, sqlite::DefaultOptions((folder.path / "workspace.db").string()));
  if (!db) {
    fmt::print(stderr, "open: {}\n", db.error().Message());
    return std::nullopt;
  }
  return std::move(*db);
}

// Runs a script that writes a history in one transaction and prints how long it took.
inline bool WriteHistory(const base::Context& ctx, sqlite::Database& db, const std::string& sql) {
  const auto started = std::chrono::steady_clock::now();
  auto connection = db.Acquire(ctx);
  if (!connection) return false;
  auto tx = sqlite::Transaction::Begin(std::move(*connection));
  if (!tx) return false;
  if (auto done = tx->ExecScript(sql); !done) {
    fmt::print(stderr, "generate: {}\n", done.error().Message());
    return false;
  }
  if (!tx->Commit()) return false;
  fmt::print("generated the history in {:.1f} s\n",
             std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return true;
}

// Writes the generated history.
inline bool GenerateHistory(const base::Context& ctx, sqlite::Database& db, int targets,
                            std::int64_t step, std::int64_t from, std::int64_t end) {
  return WriteHistory(ctx, db, GeneratedHistorySQL(targets, step, from, end));
}

}  // namespace dravo::bench
