#include "platform/storage/sqlite/monitoring_unstable.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>

#include "base/json.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_query.h"
#include "platform/storage/sqlite/monitoring.h"
#include "platform/storage/sqlite/monitoring_codes.h"
#include "platform/storage/sqlite/monitoring_watch.h"

namespace dravo::sqlite {
namespace {

constexpr std::string_view kReadChecks = "platform.sqlite.error.read-checks";
constexpr std::string_view kReadSummaries = "platform.sqlite.error.read-summaries";

struct StoredShare {
  std::string s;
  std::int64_t c = 0;
  std::int64_t f = 0;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("s", &StoredShare::s), Member("c", &StoredShare::c),
                      Member("f", &StoredShare::f)};
  }
};

template <class Runner>
l10n::Result<void> SaveWindow(Runner& runner, std::int64_t key, const uptime::Instability& w) {
  auto done = runner.Exec(
      "INSERT INTO monitor_unstable (monitor, start_at, end_at, checks, failures, streak, "
      "servers) VALUES (?,?,?,?,?,?,?) ON CONFLICT (monitor, start_at) DO UPDATE SET end_at = "
      "excluded.end_at, checks = excluded.checks, failures = excluded.failures, streak = "
      "excluded.streak, servers = excluded.servers",
      key, base::UnixMillis(w.from), base::UnixMillis(w.to), w.checks, w.failures,
      static_cast<std::int64_t>(w.streak), EncodeServers(w.servers));
  if (!done) return std::unexpected(done.error());
  return {};
}

// Reads one integer of a query's first row; 0 for no row or NULL.
template <class... A>
l10n::Result<std::int64_t> ReadInt(Connection& connection, std::string_view sql,
                                   const A&... values) {
  auto statement = connection.Prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  statement->BindAll(values...);
  auto step = statement->Step();
  if (!step) return std::unexpected(step.error());
  const std::int64_t value = *step && !statement->IsNull(0) ? statement->Int(0) : 0;
  statement->Reset();
  return value;
}

struct Replayed {
  std::vector<uptime::Instability> windows;
  uptime::InstabilityWatch watch;
};

// A stored window from its columns start_at, end_at, checks, failures, streak and servers, the
// first at `first`; its target is left empty.
uptime::Instability WindowOf(const Statement& row, int first) {
  uptime::Instability w;
  w.from = base::FromUnixMillis(row.Int(first));
  w.to = base::FromUnixMillis(row.Int(first + 1));
  w.checks = row.Int(first + 2);
  w.failures = row.Int(first + 3);
  w.streak = static_cast<int>(row.Int(first + 4));
  w.servers = DecodeServers(row.Text(first + 5));
  return w;
}

// The stored windows of the key that start at or after `start`, by start.
l10n::Result<std::vector<uptime::Instability>> StoredWindows(Connection& connection,
                                                             std::int64_t key, std::int64_t start) {
  auto rows = connection.Prepare(
      "SELECT start_at, end_at, checks, failures, streak, servers FROM monitor_unstable\n"
      "WHERE monitor = ? AND start_at >= ? ORDER BY start_at");
  if (!rows) return std::unexpected(rows.error());
  rows->BindAll(key, start);
  std::vector<uptime::Instability> out;
  for (;;) {
    auto step = rows->Step();
    if (!step) return std::unexpected(step.error());
    if (!*step) break;
    out.push_back(WindowOf(*rows, 0));
  }
  return out;
}

}  // namespace

std::string EncodeServers(const std::vector<uptime::ServerShare>& shares) {
  if (shares.empty()) return {};
  std::vector<StoredShare> stored;
  for (const auto& s : shares) stored.push_back({s.server, s.checks, s.failures});
  auto text = base::json::Marshal(stored);
  return text ? std::move(*text) : std::string();
}

std::vector<uptime::ServerShare> DecodeServers(std::string_view text) {
  if (text.empty()) return {};
  std::vector<StoredShare> stored;
  if (!base::json::Unmarshal(text, stored)) return {};
  std::vector<uptime::ServerShare> out;
  for (auto& s : stored) out.push_back({std::move(s.s), s.c, s.f});
  return out;
}

l10n::Result<MonitoringRepository::LockedWatch> MonitoringRepository::PrepareWatch(
    const base::Context& ctx, std::int64_t key) {
  LockedWatch held{watches_->Entry(key), {}};
  held.lock = std::unique_lock(held.entry->mu);
  if (!held.entry->ready) {
    if (auto replayed = Replay(ctx, key, *held.entry); !replayed) {
      return std::unexpected(l10n::Error::Wrap(replayed.error(), std::string(kReadChecks)));
    }
  }
  return held;
}

l10n::Result<void> MonitoringRepository::Replay(const base::Context& ctx, std::int64_t key,
                                                WatchEntry& entry) {
  std::int64_t start = 0;
  bool marked_before = false;
  Replayed replayed;
  {
    auto connection = database_->Acquire(ctx);
    if (!connection) return std::unexpected(connection.error());
    auto marked = ReadInt(
        *connection, "SELECT EXISTS (SELECT 1 FROM monitor_unstable_ready WHERE monitor = ?)", key);
    if (!marked) return std::unexpected(marked.error());
    marked_before = *marked != 0;
    if (*marked) {
      // From the latest clean hour that begins at least an hour before the newest check.
      auto clean = ReadInt(*connection,
                           "SELECT max(hour) FROM monitor_hours\n"
                           "WHERE monitor_id = (SELECT monitor_id FROM monitor_keys WHERE \"key\" "
                           "= ?) AND down + pending = 0 AND checks > 0\n"
                           "AND hour <= (SELECT max(at) FROM monitor_checks WHERE monitor = ?) - ?",
                           key, key, kHourMs);
      if (!clean) return std::unexpected(clean.error());
      start = *clean;
    }
  }
  // The texts of the target's few servers, each looked up once: a copy of the whole dictionary
  // per target would cost more than the replay when every target of a large history replays.
  std::map<std::int64_t, std::string> servers;
  auto server_of = [&](std::int64_t term) -> const std::string& {
    auto it = servers.find(term);
    if (it == servers.end()) it = servers.emplace(term, dictionary_.TermValue(ctx, term)).first;
    return it->second;
  };
  {
    auto connection = database_->Acquire(ctx);
    if (!connection) return std::unexpected(connection.error());
    auto rows = connection->Prepare(
        "SELECT at, status, server FROM monitor_checks\n"
        "WHERE monitor = ? AND at >= ? AND status BETWEEN 1 AND 4 ORDER BY at");
    if (!rows) return std::unexpected(rows.error());
    rows->BindAll(key, start);
    for (;;) {
      auto step = rows->Step();
      if (!step) return std::unexpected(step.error());
      if (!*step) break;
      uptime::Beat beat;
      beat.at = base::FromUnixMillis(rows->Int(0));
      beat.status = StatusOf(rows->Int(1));
      beat.server = server_of(rows->Int(2));
      if (auto ended = replayed.watch.Add(beat)) replayed.windows.push_back(std::move(*ended));
    }
  }
  if (auto open = replayed.watch.Current()) replayed.windows.push_back(std::move(*open));

  // Replays after a reopen mostly find the windows as they were stored: rewriting them would
  // cost a write transaction per target on the first read of a large history.
  if (marked_before) {
    auto connection = database_->Acquire(ctx);
    if (!connection) return std::unexpected(connection.error());
    auto windows = StoredWindows(*connection, key, start);
    if (!windows) return std::unexpected(windows.error());
    std::vector<uptime::Instability> found = replayed.windows;
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.from < b.from; });
    if (found == *windows) {
      entry.watch = std::move(replayed.watch);
      entry.ready = true;
      return {};
    }
  }
  auto stored = database_->WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    auto cleared =
        tx.Exec("DELETE FROM monitor_unstable WHERE monitor = ? AND start_at >= ?", key, start);
    if (!cleared) return std::unexpected(cleared.error());
    for (const auto& window : replayed.windows) {
      if (auto saved = SaveWindow(tx, key, window); !saved) return saved;
    }
    auto marked = tx.Exec("INSERT OR IGNORE INTO monitor_unstable_ready (monitor) VALUES (?)", key);
    if (!marked) return std::unexpected(marked.error());
    return {};
  });
  if (!stored) return stored;
  entry.watch = std::move(replayed.watch);
  entry.ready = true;
  return {};
}

l10n::Result<void> MonitoringRepository::Observe(Transaction& tx, std::int64_t key,
                                                 WatchEntry& entry, const uptime::Beat& beat) {
  const auto& s = beat.status;
  if (s != uptime::kStatusUp && s != uptime::kStatusDegraded && s != uptime::kStatusDown &&
      s != uptime::kStatusPending) {
    return {};
  }
  if (auto ended = entry.watch.Add(beat)) {
    if (auto saved = SaveWindow(tx, key, *ended); !saved) return saved;
  }
  if (beat.Failed()) {
    if (auto open = entry.watch.Current()) return SaveWindow(tx, key, *open);
  }
  return {};
}

l10n::Result<std::optional<uptime::Instability>> MonitoringRepository::Instability(
    const base::Context& ctx, const uptime::TargetID& target) {
  auto key = dictionary_.MonitorKey(ctx, target, false);
  if (!key) return std::unexpected(key.error());
  if (!key->found) return std::nullopt;
  auto held = PrepareWatch(ctx, key->key);
  if (!held) return std::unexpected(held.error());
  auto open = held->entry->watch.Current();
  if (open) open->monitor_id = target;
  return open;
}

l10n::Result<std::vector<uptime::Instability>> MonitoringRepository::Instabilities(
    const base::Context& ctx, const std::vector<uptime::TargetID>& targets, base::Time from,
    base::Time to) {
  std::vector<std::int64_t> keys;
  for (const auto& target : targets) {
    auto key = dictionary_.MonitorKey(ctx, target, false);
    if (!key) return std::unexpected(key.error());
    if (!key->found) continue;
    auto held = PrepareWatch(ctx, key->key);
    if (!held) return std::unexpected(held.error());
    keys.push_back(key->key);
  }
  if (keys.empty()) return std::vector<uptime::Instability>{};
  auto snapshot = dictionary_.Take(ctx);
  if (!snapshot) return std::unexpected(snapshot.error());

  auto failed = [](l10n::Error e) {
    return std::unexpected(l10n::Error::Wrap(std::move(e), std::string(kReadSummaries)));
  };
  auto connection = database_->Acquire(ctx);
  if (!connection) return failed(connection.error());
  auto rows = connection->Prepare(fmt::format(
      "SELECT monitor, start_at, end_at, checks, failures, streak, servers FROM monitor_unstable\n"
      "WHERE monitor IN ({}) AND start_at < ? AND end_at >= ? ORDER BY start_at, monitor",
      Placeholders(keys.size())));
  if (!rows) return failed(rows.error());
  int index = 0;
  for (auto key : keys) rows->Bind(++index, key);
  rows->Bind(++index,
             base::IsZero(to) ? std::numeric_limits<std::int64_t>::max() : base::UnixMillis(to));
  rows->Bind(++index, base::UnixMillis(from));
  std::vector<uptime::Instability> out;
  for (;;) {
    auto step = rows->Step();
    if (!step) return failed(step.error());
    if (!*step) break;
    uptime::Instability w = WindowOf(*rows, 1);
    if (auto it = snapshot->monitors.find(rows->Int(0)); it != snapshot->monitors.end()) {
      w.monitor_id = it->second;
    }
    out.push_back(std::move(w));
  }
  return out;
}

}  // namespace dravo::sqlite
