#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <set>

#include "domain/uptime/restore.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/monitoring.h"
#include "platform/storage/sqlite/monitoring_codes.h"
#include "platform/storage/sqlite/monitoring_columns.h"
#include "platform/storage/sqlite/monitoring_exchanges.h"
#include "platform/storage/sqlite/monitoring_shapes.h"
#include "platform/storage/sqlite/stored_phrase.h"

namespace dravo::sqlite {
namespace {

constexpr std::string_view kReadChecks = "platform.sqlite.error.read-checks";
constexpr std::string_view kReadCheck = "platform.sqlite.error.read-check";
constexpr std::string_view kReadLatest = "platform.sqlite.error.read-latest-checks";
constexpr std::string_view kReadChart = "platform.sqlite.error.read-chart";
constexpr std::string_view kReadResponseTime = "platform.sqlite.error.read-response-time";
constexpr std::string_view kTrim = "platform.sqlite.error.trim-check-exchanges";

std::unexpected<l10n::Error> Wrapped(l10n::Error cause, std::string_view key) {
  return std::unexpected(l10n::Error::Wrap(std::move(cause), std::string(key)));
}

constexpr std::int64_t kTenth = 100'000;  // ns

uptime::Duration FromTenths(std::int64_t tenths) { return uptime::Duration(tenths * kTenth); }

std::uint64_t ParsePrint(std::string_view text) {
  std::uint64_t value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
  if (ec != std::errc() || ptr != end || text.empty()) return 0;
  return value;
}

// The millisecond of a cursor; no bound for 0 and below.
std::int64_t CursorMillis(std::int64_t before) {
  if (before <= 0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(before) >> 10);
}

}  // namespace

uptime::Beat DecodeCheckRow(const base::Context& ctx, MonitorDictionary& dictionary,
                            const MonitorDictionary::Snapshot& snapshot, const Statement& row) {
  uptime::Beat beat;
  const std::int64_t key = row.Int(0);
  const std::int64_t at = row.Int(1);
  beat.id = CheckID(at, key);
  if (auto it = snapshot.monitors.find(key); it != snapshot.monitors.end()) {
    beat.monitor_id = it->second;
  }
  beat.at = base::FromUnixMillis(at);
  beat.status = StatusOf(row.Int(2));
  beat.status_code = static_cast<int>(row.Int(3));
  beat.timing.total = FromTenths(row.Int(4));
  beat.timing.dns = FromTenths(row.Int(5));
  beat.timing.connect = FromTenths(row.Int(6));
  beat.timing.tls = FromTenths(row.Int(7));
  beat.timing.time_to_first_byte = FromTenths(row.Int(8));
  beat.cause = CauseOf(row.Int(9));
  beat.remarks = uptime::Remarks{static_cast<std::uint8_t>(row.Int(10) & 7)};
  beat.server = dictionary.ValueOf(ctx, snapshot, row.Int(11));
  beat.size = row.Int(12);
  if (const std::int64_t model = row.Int(13); model != 0) {
    beat.print = ParsePrint(dictionary.ValueOf(ctx, snapshot, model));
  }
  beat.manual = row.Int(14) != 0;
  beat.keep = KeepOf(row.Int(15));
  beat.dropped = row.Int(16) != 0;
  beat.exchange_id = row.Text(17);
  beat.message = uptime::RestoreMessage(DecodePhrase(row.Text(18), row.Text(19)));
  beat.shape.total = static_cast<int>(row.Int(20));
  if (beat.shape.total > 0) beat.shape.paths = DecodeShapePaths(row.Text(21));
  if (const std::int64_t accepted = row.Int(22); accepted != 0) {
    beat.shape.accepted_at = base::FromUnixMillis(accepted);
  }
  if (!row.IsNull(23)) {
    const std::string chain = row.Bytes(23);
    if (!chain.empty()) beat.chain = uptime::DecodeChainBeat(chain);
  }
  return beat;
}

MonitoringRepository::CheckCallback MonitoringRepository::Collect(std::vector<uptime::Beat>& out) {
  return [&out](uptime::Beat beat) -> l10n::Result<void> {
    out.push_back(std::move(beat));
    return {};
  };
}

l10n::Result<void> MonitoringRepository::EachCheck(const base::Context& ctx, const std::string& sql,
                                                   const std::vector<SqlValue>& args,
                                                   const CheckCallback& each) {
  auto snapshot = dictionary_.Take(ctx);
  if (!snapshot) return std::unexpected(snapshot.error());
  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kReadChecks);
  return EachCheckOn(ctx, *connection, *snapshot, sql, args, each);
}

l10n::Result<void> MonitoringRepository::EachCheckOn(
    const base::Context& ctx, Connection& connection, const MonitorDictionary::Snapshot& snapshot,
    const std::string& sql, const std::vector<SqlValue>& args, const CheckCallback& each) {
  auto rows = connection.Prepare(sql);
  if (!rows) return Wrapped(rows.error(), kReadChecks);
  BindValues(*rows, args);
  for (;;) {
    auto step = rows->Step();
    if (!step) return Wrapped(step.error(), kReadChecks);
    if (!*step) return {};
    if (rows->ColumnCount() != kCheckColumnCount) {
      return Wrapped(l10n::Error::Plain("unexpected check columns"), kReadCheck);
    }
    auto beat = DecodeCheckRow(ctx, dictionary_, snapshot, *rows);
    if (beat.monitor_id.String().empty()) continue;
    if (auto done = each(std::move(beat)); !done) return done;
  }
}

l10n::Result<std::vector<uptime::Beat>> MonitoringRepository::QueryChecks(
    const base::Context& ctx, const std::string& sql, const std::vector<SqlValue>& args) {
  std::vector<uptime::Beat> out;
  auto done = EachCheck(ctx, sql, args, Collect(out));
  if (!done) return std::unexpected(done.error());
  return out;
}

l10n::Result<std::vector<uptime::Beat>> MonitoringRepository::RecentOf(
    const base::Context& ctx, const uptime::TargetID& target, std::string_view where,
    std::int64_t before, int limit) {
  auto key = dictionary_.MonitorKey(ctx, target, false);
  if (!key) return std::unexpected(key.error());
  if (!key->found) return std::vector<uptime::Beat>{};
  return QueryChecks(ctx,
                     fmt::format("SELECT {} FROM monitor_checks WHERE monitor = ?{} AND at < ? "
                                 "ORDER BY at DESC LIMIT ?",
                                 kCheckColumns, where),
                     {key->key, CursorMillis(before), static_cast<std::int64_t>(limit)});
}

l10n::Result<std::vector<uptime::Beat>> MonitoringRepository::Recent(const base::Context& ctx,
                                                                     const uptime::TargetID& target,
                                                                     std::int64_t before,
                                                                     int limit) {
  return RecentOf(ctx, target, "", before, limit);
}

l10n::Result<std::vector<uptime::Beat>> MonitoringRepository::Changed(
    const base::Context& ctx, const uptime::TargetID& target, std::int64_t before, int limit) {
  return RecentOf(ctx, target, " AND shape_total > 0", before, limit);
}

l10n::Result<std::optional<uptime::Beat>> MonitoringRepository::LastShaped(
    const base::Context& ctx, const uptime::TargetID& target) {
  auto key = dictionary_.MonitorKey(ctx, target, false);
  if (!key) return std::unexpected(key.error());
  if (!key->found) return std::nullopt;
  auto beats = QueryChecks(
      ctx,
      fmt::format("SELECT {} FROM monitor_checks INDEXED BY idx_monitor_checks_model WHERE "
                  "monitor = ? AND model <> 0 AND exchange <> '' ORDER BY at DESC LIMIT 1",
                  kCheckColumns),
      {key->key});
  if (!beats) return std::unexpected(beats.error());
  if (beats->empty()) return std::nullopt;
  return std::move(beats->front());
}

l10n::Result<std::map<uptime::TargetID, std::vector<uptime::Beat>>> MonitoringRepository::RecentAll(
    const base::Context& ctx, int limit) {
  auto snapshot = dictionary_.Take(ctx);
  if (!snapshot) return Wrapped(snapshot.error(), kReadLatest);
  const auto sql = fmt::format(
      "SELECT {} FROM monitor_checks WHERE monitor = ? ORDER BY at DESC LIMIT ?", kCheckColumns);
  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kReadLatest);
  // One lease and one copy of the names for every target: a copy a target made thousands of
  // targets cost the square of their number.
  std::map<uptime::TargetID, std::vector<uptime::Beat>> out;
  for (const auto& [key, target] : snapshot->monitors) {
    std::vector<uptime::Beat> beats;
    auto read = EachCheckOn(ctx, *connection, *snapshot, sql,
                            {key, static_cast<std::int64_t>(limit)}, Collect(beats));
    if (!read) return Wrapped(read.error(), kReadLatest);
    if (!beats.empty()) out[target] = std::move(beats);
  }
  return out;
}

l10n::Result<std::map<uptime::TargetID, uptime::Beat>> MonitoringRepository::Latest(
    const base::Context& ctx) {
  auto recent = RecentAll(ctx, 1);
  if (!recent) return std::unexpected(recent.error());
  std::map<uptime::TargetID, uptime::Beat> out;
  for (auto& [target, beats] : *recent) out.emplace(target, std::move(beats.front()));
  return out;
}

namespace {

// The hour rollup's counter of a status; empty for a status the rollups do not count.
std::string_view HourCounterOf(const uptime::Status& status) {
  for (std::string_view counter :
       {uptime::kStatusUp, uptime::kStatusDegraded, uptime::kStatusDown, uptime::kStatusPending}) {
    if (status == counter) return counter;
  }
  return {};
}

// The single integer the query gives; nullopt for no row or NULL.
l10n::Result<std::optional<std::int64_t>> OneInt(Connection& connection, std::string_view sql,
                                                 const std::vector<SqlValue>& args) {
  auto rows = connection.Prepare(std::string(sql));
  if (!rows) return std::unexpected(rows.error());
  BindValues(*rows, args);
  auto row = rows->Step();
  if (!row) return std::unexpected(row.error());
  if (!*row || rows->IsNull(0)) return std::nullopt;
  return rows->Int(0);
}

}  // namespace

l10n::Result<base::Time> MonitoringRepository::RunStart(const base::Context& ctx,
                                                        const uptime::TargetID& target,
                                                        const uptime::Status& status) {
  const std::string_view counter = HourCounterOf(status);
  if (counter.empty()) return base::Time{};
  auto key = dictionary_.MonitorKey(ctx, target, false);
  if (!key) return std::unexpected(key.error());
  if (!key->found) return base::Time{};
  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kReadLatest);
  // The newest hour that counted a check of another status holds the run's start, so only that
  // hour's checks are read, however long the run.
  auto hour = OneInt(*connection,
                     fmt::format("SELECT hour FROM monitor_hours WHERE monitor_id = ? AND up + "
                                 "degraded + down + pending > {} ORDER BY hour DESC LIMIT 1",
                                 counter),
                     {target.String()});
  if (!hour) return Wrapped(hour.error(), kReadLatest);
  std::int64_t after = std::numeric_limits<std::int64_t>::min();
  if (*hour) {
    auto other = OneInt(*connection,
                        "SELECT max(at) FROM monitor_checks WHERE monitor = ? AND at >= ? AND "
                        "at < ? AND status <> ?",
                        {key->key, **hour, **hour + 3'600'000, StatusCode(status)});
    if (!other) return Wrapped(other.error(), kReadLatest);
    after = other->value_or(**hour - 1);  // that hour's checks are pruned: the run starts later
  }
  auto first = OneInt(*connection,
                      "SELECT at FROM monitor_checks WHERE monitor = ? AND at > ? ORDER BY at "
                      "LIMIT 1",
                      {key->key, after});
  if (!first) return Wrapped(first.error(), kReadLatest);
  if (!*first) return base::Time{};
  return base::FromUnixMillis(**first);
}

l10n::Result<std::vector<uptime::Point>> MonitoringRepository::Series(
    const base::Context& ctx, const uptime::TargetID& target, base::Time since,
    uptime::Duration step) {
  auto key = dictionary_.MonitorKey(ctx, target, false);
  if (!key) return std::unexpected(key.error());
  if (!key->found) return std::vector<uptime::Point>{};
  const std::int64_t step_ms = std::max<std::int64_t>(1, step.count() / 1'000'000);
  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kReadChart);
  auto rows = connection->Prepare(
      "SELECT at / ? * ? AS slot, count(*), sum(status = 4), avg(total) / 10.0, max(total) / "
      "10.0, avg(dns) / 10.0, avg(connect) / 10.0, avg(tls) / 10.0, avg(ttfb) / 10.0 FROM "
      "monitor_checks WHERE monitor = ? AND at >= ? AND status <> 3 GROUP BY slot ORDER BY slot");
  if (!rows) return Wrapped(rows.error(), kReadChart);
  rows->BindAll(step_ms, step_ms, key->key, base::UnixMillis(since));
  std::vector<uptime::Point> out;
  for (;;) {
    auto row = rows->Step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    uptime::Point p;
    p.at = base::FromUnixMillis(rows->Int(0));
    p.checks = rows->Int(1);
    p.down = rows->Int(2);
    p.average = rows->Real(3);
    p.maximum = rows->Real(4);
    p.dns = rows->Real(5);
    p.connect = rows->Real(6);
    p.tls = rows->Real(7);
    const double ttfb = rows->Real(8);
    p.waiting = std::max(0.0, ttfb - p.dns - p.connect - p.tls);
    p.transfer = std::max(0.0, p.average - ttfb);
    out.push_back(p);
  }
  return out;
}

l10n::Result<std::vector<double>> MonitoringRepository::Durations(const base::Context& ctx,
                                                                  const uptime::TargetID& target,
                                                                  base::Time since) {
  auto key = dictionary_.MonitorKey(ctx, target, false);
  if (!key) return std::unexpected(key.error());
  if (!key->found) return std::vector<double>{};
  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kReadResponseTime);
  auto rows = connection->Prepare(
      "SELECT total FROM monitor_checks WHERE monitor = ? AND at >= ? AND status IN (1, 2)");
  if (!rows) return Wrapped(rows.error(), kReadResponseTime);
  rows->BindAll(key->key, base::UnixMillis(since));
  std::vector<double> out;
  for (;;) {
    auto row = rows->Step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    out.push_back(static_cast<double>(rows->Int(0)) / 10.0);
  }
  return out;
}

l10n::Result<std::vector<uptime::TargetID>> MonitoringRepository::Keys(const base::Context& ctx) {
  auto snapshot = dictionary_.Take(ctx);
  if (!snapshot) return std::unexpected(snapshot.error());
  std::set<std::string> ids;
  for (const auto& [key, target] : snapshot->monitors) ids.insert(target.String());
  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kReadChecks);
  auto rows = connection->Prepare("SELECT 0, monitor_id FROM monitor_shapes");
  if (!rows) return Wrapped(rows.error(), kReadChecks);
  for (;;) {
    auto row = rows->Step();
    if (!row) return Wrapped(row.error(), kReadChecks);
    if (!*row) break;
    ids.insert(rows->Text(1));
  }
  std::vector<uptime::TargetID> out;
  for (const auto& id : ids) out.emplace_back(id);
  return out;
}

l10n::Result<std::vector<std::int64_t>> MonitoringRepository::Trim(const base::Context& ctx,
                                                                   const uptime::TargetID& target,
                                                                   int keep) {
  auto key = dictionary_.MonitorKey(ctx, target, false);
  if (!key) return std::unexpected(key.error());
  std::vector<std::int64_t> ids;
  if (!key->found) return ids;
  std::vector<std::string> refs;
  auto done = database_->WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    auto bound = tx.Prepare(
        "SELECT at FROM monitor_checks WHERE monitor = ? ORDER BY at DESC LIMIT 1 OFFSET ?");
    if (!bound) return Wrapped(bound.error(), kTrim);
    bound->BindAll(key->key, static_cast<std::int64_t>(keep));
    auto found = bound->Step();
    if (!found) return Wrapped(found.error(), kTrim);
    if (!*found) return {};
    const std::int64_t through = bound->Int(0);
    bound->Reset();
    std::vector<std::string> exchanges;
    {
      auto rows = tx.Prepare(
          "SELECT at, exchange FROM monitor_checks WHERE monitor = ? AND exchange <> '' AND keep "
          "= 0 AND at <= ?");
      if (!rows) return Wrapped(rows.error(), kTrim);
      rows->BindAll(key->key, through);
      for (;;) {
        auto row = rows->Step();
        if (!row) return Wrapped(row.error(), kTrim);
        if (!*row) break;
        ids.push_back(CheckID(rows->Int(0), key->key));
        exchanges.push_back(rows->Text(1));
      }
    }
    if (exchanges.empty()) return {};
    auto deleted = DeleteMonitorExchanges(tx, exchanges);
    if (!deleted) return Wrapped(deleted.error(), kTrim);
    auto marked = tx.Exec(
        "UPDATE monitor_checks SET exchange = '', dropped = 1 WHERE monitor = ? AND exchange <> "
        "'' AND keep = 0 AND at <= ?",
        key->key, through);
    if (!marked) return Wrapped(marked.error(), kTrim);
    refs = std::move(*deleted);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  RemoveBodies(refs);
  return ids;
}

void MonitoringRepository::RemoveBodies(const std::vector<std::string>& refs) const {
  if (bodies_ && !refs.empty()) bodies_->RemoveAll(refs);
}

}  // namespace dravo::sqlite
