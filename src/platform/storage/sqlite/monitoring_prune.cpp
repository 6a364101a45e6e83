#include <fmt/format.h>

#include <map>

#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/monitoring.h"
#include "platform/storage/sqlite/monitoring_codes.h"
#include "platform/storage/sqlite/monitoring_exchanges.h"

namespace dravo::sqlite {
namespace {

constexpr std::string_view kReadSummaries = "platform.sqlite.error.read-summaries";
constexpr std::string_view kDeleteChecks = "platform.sqlite.error.delete-old-checks";
constexpr std::string_view kDeleteSummaries = "platform.sqlite.error.delete-old-summaries";
constexpr std::string_view kDeleteIncidents = "platform.sqlite.error.delete-old-incidents";

// Estimated bytes of stored rows.
constexpr std::int64_t kCheckRowBytes = 40;
constexpr std::int64_t kRollupRowBytes = 450;
constexpr std::int64_t kServerRowBytes = 32;
constexpr std::int64_t kLegacyRowBytes = 265;
// Legacy checks are kept this long whatever the retention.
constexpr std::int64_t kLegacyDays = 30;

constexpr std::string_view kCheckTextBytes =
    "length(exchange) + length(phrase) + length(text) + length(shape_paths)";
constexpr std::string_view kKeyed = "monitor IN (SELECT \"key\" FROM monitor_keys)";

std::unexpected<l10n::Error> Wrapped(l10n::Error cause, std::string_view key) {
  return std::unexpected(l10n::Error::Wrap(std::move(cause), std::string(key)));
}

// The average text size of at most 1000 check rows, as a subquery.
std::string AverageTextSQL() {
  return fmt::format(
      "(SELECT coalesce(avg(size), 0) FROM (SELECT {} AS size FROM monitor_checks LIMIT 1000))",
      kCheckTextBytes);
}

struct Bounds {
  std::int64_t cut = 0;   // C
  std::int64_t hour = 0;  // H
  std::int64_t day = 0;   // D
};

Bounds BoundsOf(base::Time cutoff) {
  const std::int64_t cut = base::UnixMillis(cutoff);
  return {cut, base::UnixMillis(uptime::Floor(uptime::kStepHour, cutoff)),
          base::UnixMillis(uptime::Floor(uptime::kStepDay, cutoff))};
}

// Deletes the exchanges with their index rows and gives their estimated bytes.
l10n::Result<std::int64_t> DropExchanges(Transaction& tx, const std::vector<std::string>& ids,
                                         std::vector<std::string>& refs) {
  auto bytes = MonitorExchangeBytes(tx.connection(), ids);
  if (!bytes) return std::unexpected(bytes.error());
  auto deleted = DeleteMonitorExchanges(tx, ids);
  if (!deleted) return std::unexpected(deleted.error());
  refs.insert(refs.end(), deleted->begin(), deleted->end());
  return *bytes;
}

// Rollups, server rollups, windows and ended incidents before the cut-off.
l10n::Result<std::int64_t> PruneSummaries(Transaction& tx, const Bounds& b,
                                          std::vector<std::string>& refs) {
  struct Step {
    std::string_view sql;
    std::int64_t bound;
    std::int64_t cost;
  };
  const Step steps[] = {
      {"DELETE FROM monitor_hours WHERE hour < ?", b.hour, kRollupRowBytes},
      {"DELETE FROM monitor_days WHERE day < ?", b.day, kRollupRowBytes},
      {"DELETE FROM monitor_server_hours WHERE slot < ?", b.hour, kServerRowBytes},
      {"DELETE FROM monitor_server_days WHERE slot < ?", b.day, kServerRowBytes},
      {"DELETE FROM monitor_unstable WHERE end_at < ?", b.cut, 0},
  };
  std::int64_t bytes = 0;
  for (const auto& step : steps) {
    auto rows = tx.Exec(step.sql, step.bound);
    if (!rows) return Wrapped(rows.error(), kDeleteSummaries);
    bytes += *rows * step.cost;
  }
  std::vector<std::string> exchanges;
  {
    auto rows = tx.Prepare(
        "SELECT exchange_id FROM monitor_incidents WHERE ended_at <> 0 AND ended_at < ? AND "
        "exchange_id <> ''");
    if (!rows) return Wrapped(rows.error(), kDeleteIncidents);
    rows->BindAll(b.cut);
    for (;;) {
      auto row = rows->Step();
      if (!row) return Wrapped(row.error(), kDeleteIncidents);
      if (!*row) break;
      exchanges.push_back(rows->Text(0));
    }
  }
  auto dropped = DropExchanges(tx, exchanges, refs);
  if (!dropped) return Wrapped(dropped.error(), kDeleteIncidents);
  bytes += *dropped;
  auto ended = tx.Exec("DELETE FROM monitor_incidents WHERE ended_at <> 0 AND ended_at < ?", b.cut);
  if (!ended) return Wrapped(ended.error(), kDeleteIncidents);
  return bytes;
}

}  // namespace

l10n::Result<uptime::Pruned> MonitoringRepository::PlanPrune(const base::Context& ctx,
                                                             base::Time cutoff) {
  const auto b = BoundsOf(cutoff);
  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kReadSummaries);
  auto row = connection->Prepare(fmt::format(
      "SELECT (SELECT coalesce(sum(checks + pending), 0) FROM monitor_hours WHERE hour < ?1), "
      "(SELECT count(*) FROM monitor_checks WHERE {0} AND at >= ?1 AND at < ?2 AND keep <> 2), "
      "(SELECT count(*) FROM monitor_hours WHERE hour < ?1) + (SELECT count(*) FROM monitor_days "
      "WHERE day < ?3), "
      "(SELECT count(*) FROM monitor_server_hours WHERE slot < ?1) + (SELECT count(*) FROM "
      "monitor_server_days WHERE slot < ?3), "
      "(SELECT coalesce(sum({1}), 0) FROM exchanges WHERE origin = 'uptime' AND id IN (SELECT "
      "exchange FROM monitor_checks WHERE at < ?2 AND exchange <> '' AND keep IN (0, 1, 3) UNION "
      "SELECT exchange_id FROM monitor_incidents WHERE ended_at <> 0 AND ended_at < ?2 AND "
      "exchange_id <> '')), {2}",
      kKeyed, kExchangeBytesSQL, AverageTextSQL()));
  if (!row) return Wrapped(row.error(), kReadSummaries);
  row->BindAll(b.hour, b.cut, b.day);
  auto step = row->Step();
  if (!step) return Wrapped(step.error(), kReadSummaries);
  if (!*step) return uptime::Pruned{};
  const std::int64_t checks = row->Int(0) + row->Int(1);
  const double average = row->Real(5);
  return uptime::Pruned{
      checks, static_cast<std::int64_t>(static_cast<double>(checks) *
                                        (static_cast<double>(kCheckRowBytes) + average)) +
                  kRollupRowBytes * row->Int(2) + kServerRowBytes * row->Int(3) + row->Int(4)};
}

l10n::Result<uptime::Pruned> MonitoringRepository::PruneBatch(const base::Context& ctx,
                                                              base::Time cutoff, int limit,
                                                              base::Time now) {
  uptime::Pruned pruned;
  // A limit below one would read as none at all.
  if (limit < 1) return pruned;
  std::vector<std::string> refs;
  auto done = database_->WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    pruned = {};
    refs.clear();
    if (!base::IsZero(cutoff)) {
      const auto b = BoundsOf(cutoff);
      std::map<std::int64_t, std::int64_t> latest;  // per monitor key
      std::vector<std::string> exchanges;
      std::int64_t text = 0;
      {
        auto rows = tx.Prepare(fmt::format(
            "SELECT monitor, at, {}, exchange FROM monitor_checks WHERE {} AND at < ? AND keep <> "
            "2 ORDER BY monitor, at LIMIT ?",
            kCheckTextBytes, kKeyed));
        if (!rows) return Wrapped(rows.error(), kDeleteChecks);
        rows->BindAll(b.cut, static_cast<std::int64_t>(limit));
        for (;;) {
          auto row = rows->Step();
          if (!row) return Wrapped(row.error(), kDeleteChecks);
          if (!*row) break;
          latest[rows->Int(0)] = rows->Int(1);
          text += rows->Int(2);
          if (auto exchange = rows->Text(3); !exchange.empty()) {
            exchanges.push_back(std::move(exchange));
          }
          ++pruned.checks;
        }
      }
      auto dropped = DropExchanges(tx, exchanges, refs);
      if (!dropped) return Wrapped(dropped.error(), kDeleteChecks);
      for (const auto& [key, at] : latest) {
        auto d = tx.Exec("DELETE FROM monitor_checks WHERE monitor = ? AND at <= ? AND keep <> 2",
                         key, at);
        if (!d) return Wrapped(d.error(), kDeleteChecks);
      }
      pruned.bytes = kCheckRowBytes * pruned.checks + text + *dropped;
      // A full batch leaves the summaries to a later one, after the checks they sum.
      if (pruned.checks < limit) {
        auto summaries = PruneSummaries(tx, b, refs);
        if (!summaries) return std::unexpected(summaries.error());
        pruned.bytes += *summaries;
      }
    }
    if (const std::int64_t room = limit - pruned.checks; room > 0) {
      const std::int64_t legacy_before =
          base::UnixMillis(now) -
          kLegacyDays * uptime::StepDuration(uptime::kStepDay) / std::chrono::milliseconds(1);
      auto legacy = tx.Exec(
          "DELETE FROM monitor_beats WHERE id IN (SELECT id FROM monitor_beats WHERE checked_at "
          "< ? ORDER BY checked_at LIMIT ?)",
          legacy_before, room);
      if (!legacy) return Wrapped(legacy.error(), kDeleteChecks);
      pruned.checks += *legacy;
      pruned.bytes += kLegacyRowBytes * *legacy;
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  if (pruned.checks > 0 || pruned.bytes > 0) settled_.Dropped();
  RemoveBodies(refs);
  return pruned;
}

l10n::Result<uptime::HistorySize> MonitoringRepository::HistorySize(const base::Context& ctx) {
  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kReadSummaries);
  auto row = connection->Prepare(fmt::format(
      "WITH first AS (SELECT min(at) AS at FROM monitor_checks WHERE {0}) "
      "SELECT (SELECT at FROM first), (SELECT min(hour) FROM monitor_hours), "
      "(SELECT coalesce(sum(checks + pending), 0) FROM monitor_days), "
      "(SELECT coalesce(sum(checks + pending), 0) FROM monitor_days WHERE (SELECT at FROM first) "
      "IS NULL OR day >= (SELECT at - at % 86400000 FROM first)), "
      "(SELECT count(*) FROM monitor_beats), "
      "(SELECT count(*) FROM monitor_hours) + (SELECT count(*) FROM monitor_days), "
      "(SELECT count(*) FROM monitor_server_hours) + (SELECT count(*) FROM monitor_server_days), "
      "(SELECT coalesce(sum({1}), 0) FROM exchanges WHERE origin = 'uptime'), {2}",
      kKeyed, kExchangeBytesSQL, AverageTextSQL()));
  if (!row) return Wrapped(row.error(), kReadSummaries);
  auto step = row->Step();
  if (!step) return Wrapped(step.error(), kReadSummaries);
  uptime::HistorySize size;
  if (!*step) return size;
  // Plain values beside their null flags: g++ 12 at -O1 misreads optionals here as unset.
  const bool has_first = !row->IsNull(0);
  const std::int64_t first = has_first ? row->Int(0) : 0;
  const bool has_earliest_hour = !row->IsNull(1);
  const std::int64_t earliest_hour = has_earliest_hour ? row->Int(1) : 0;
  size.checks = row->Int(2);
  const std::int64_t counted = row->Int(3);
  size.body_bytes = row->Int(7);
  size.bytes = static_cast<std::int64_t>(static_cast<double>(counted) *
                                         (static_cast<double>(kCheckRowBytes) + row->Real(8))) +
               kLegacyRowBytes * row->Int(4) + kRollupRowBytes * row->Int(5) +
               kServerRowBytes * row->Int(6) + size.body_bytes;
  if (has_earliest_hour && (!has_first || earliest_hour < first - first % kHourMs)) {
    size.since = base::FromUnixMillis(earliest_hour);
  } else if (has_first) {
    size.since = base::FromUnixMillis(first);
  }
  return size;
}

}  // namespace dravo::sqlite
