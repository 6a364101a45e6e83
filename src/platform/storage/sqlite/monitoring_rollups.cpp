#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <limits>
#include <variant>

#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_query.h"
#include "platform/storage/sqlite/monitoring.h"
#include "platform/storage/sqlite/monitoring_codes.h"
#include "platform/storage/sqlite/monitoring_rollup_tables.h"

namespace dravo::sqlite {
namespace {

constexpr std::string_view kReadSummaries = "platform.sqlite.error.read-summaries";

using Counter = std::variant<std::int64_t, double>;

std::array<Counter, kRollupColumns> CountersOf(const uptime::Rollup& r) {
  std::array<Counter, kRollupColumns> out;
  out[0] = r.checks;
  out[1] = r.up;
  out[2] = r.degraded;
  out[3] = r.down;
  out[4] = r.total_ms_sum;
  out[5] = r.pending;
  for (std::size_t i = 0; i < uptime::kCauses.size(); ++i)
    out[kFirstCause + i] = r.causes.counts[i];
  out[kFirstRemark] = r.slow;
  out[kFirstRemark + 1] = r.certificate;
  out[kFirstRemark + 2] = r.shape;
  for (std::size_t b = 0; b < uptime::kHistogramBuckets; ++b) {
    out[kFirstLatency + b] = r.latency.buckets[b];
  }
  return out;
}

bool IsZero(const Counter& c) {
  return std::visit([](auto v) { return v == 0; }, c);
}

// Inserts a row of the chosen counters, or adds them to the stored row.
std::string Upsert(const RollupTable& table, const std::vector<std::size_t>& chosen) {
  const auto& columns = RollupColumns();
  std::vector<std::string> names{"monitor_id", std::string(table.slot), "total_ms_max"};
  std::vector<std::string> sets{"total_ms_max = max(total_ms_max, excluded.total_ms_max)"};
  for (auto i : chosen) {
    names.push_back(columns[i]);
    sets.push_back(fmt::format("{0} = {0} + excluded.{0}", columns[i]));
  }
  return fmt::format(
      "INSERT INTO {} ({}) VALUES ({}) ON CONFLICT (monitor_id, {}) DO UPDATE SET {}", table.name,
      fmt::join(names, ", "), Placeholders(names.size()), table.slot, fmt::join(sets, ", "));
}

std::int64_t SlotOf(std::string_view step, base::Time at) {
  return base::UnixMillis(uptime::Floor(step, at));
}

}  // namespace

std::string CauseColumn(std::string_view cause) {
  std::string column = "fail_" + std::string(cause);
  for (char& c : column) {
    if (c == '-') c = '_';
  }
  return column;
}

const std::array<std::string, kRollupColumns>& RollupColumns() {
  static const auto columns = [] {
    std::array<std::string, kRollupColumns> out;
    std::size_t i = 0;
    for (std::string_view c : {"checks", "up", "degraded", "down", "total_ms_sum", "pending"}) {
      out[i++] = c;
    }
    for (auto cause : uptime::kCauses) out[i++] = CauseColumn(cause);
    for (std::string_view c : {"remark_slow", "remark_certificate", "remark_shape"}) out[i++] = c;
    for (std::size_t b = 0; b < uptime::kHistogramBuckets; ++b)
      out[i++] = fmt::format("lat_{:02}", b);
    return out;
  }();
  return columns;
}

void ReadRollupCounters(const Statement& row, int first, uptime::Rollup& r) {
  auto integer = [&](std::size_t i) { return row.Int(first + static_cast<int>(i)); };
  r.checks = integer(0);
  r.up = integer(1);
  r.degraded = integer(2);
  r.down = integer(3);
  r.total_ms_sum = row.Real(first + 4);
  r.pending = integer(5);
  for (std::size_t i = 0; i < uptime::kCauses.size(); ++i) {
    r.causes.counts[i] = integer(kFirstCause + i);
  }
  r.slow = integer(kFirstRemark);
  r.certificate = integer(kFirstRemark + 1);
  r.shape = integer(kFirstRemark + 2);
  for (std::size_t b = 0; b < uptime::kHistogramBuckets; ++b) {
    r.latency.buckets[b] = integer(kFirstLatency + b);
  }
}

std::pair<std::string, std::vector<SqlValue>> RangeFilter(
    std::string_view slot, const std::vector<uptime::TargetID>& monitors, base::Time from,
    base::Time to) {
  std::vector<std::string> conditions{fmt::format("{} >= ?", slot)};
  std::vector<SqlValue> values{base::UnixMillis(from)};
  if (!base::IsZero(to)) {
    conditions.push_back(fmt::format("{} < ?", slot));
    values.emplace_back(base::UnixMillis(to));
  }
  if (!monitors.empty()) {
    conditions.push_back(fmt::format("monitor_id IN ({})", Placeholders(monitors.size())));
    for (const auto& m : monitors) values.emplace_back(m.String());
  }
  return {" WHERE " + fmt::format("{}", fmt::join(conditions, " AND ")), std::move(values)};
}

RollupWrites MonitoringRepository::PlanRollups(const uptime::Beat& beat) {
  RollupWrites writes;
  uptime::Rollup rollup;
  rollup.Count(beat);
  const auto counters = CountersOf(rollup);
  std::vector<std::size_t> chosen;
  std::string chosen_key;
  for (std::size_t i = 0; i < counters.size(); ++i) {
    if (IsZero(counters[i])) continue;
    chosen.push_back(i);
    chosen_key += fmt::format(",{}", i);
  }
  std::size_t at = 0;
  for (const auto* table : {&kHours, &kDays}) {
    auto& upsert = writes.rollups[at++];
    upsert.table = table;
    upsert.sql = StatementText(std::string(table->name) + chosen_key,
                               [&] { return Upsert(*table, chosen); });
    upsert.total_ms_max = rollup.total_ms_max;
    for (auto i : chosen) upsert.counters.push_back(counters[i]);
  }

  const auto& s = beat.status;
  if (s != uptime::kStatusUp && s != uptime::kStatusDegraded && s != uptime::kStatusDown &&
      s != uptime::kStatusPending) {
    return writes;
  }
  const int cause = beat.Failed() ? uptime::Index(beat.FailureCause()) : -1;
  for (const auto* table : {&kServerHours, &kServerDays}) {
    auto text = StatementText(fmt::format("{},{}", table->name, cause), [&] {
      if (cause < 0) {
        return fmt::format(
            "INSERT INTO {} (monitor, slot, server, checks) VALUES (?,?,?,1) ON CONFLICT "
            "(monitor, slot, server) DO UPDATE SET checks = checks + 1",
            table->name);
      }
      const auto column = CauseColumn(uptime::kCauses[static_cast<std::size_t>(cause)]);
      return fmt::format(
          "INSERT INTO {0} (monitor, slot, server, checks, {1}) VALUES (?,?,?,1,1) ON CONFLICT "
          "(monitor, slot, server) DO UPDATE SET checks = checks + 1, {1} = {1} + 1",
          table->name, column);
    });
    writes.servers.emplace_back(table, std::move(text));
  }
  return writes;
}

l10n::Result<void> MonitoringRepository::AddRollups(Transaction& tx, const RollupWrites& writes,
                                                    const uptime::Beat& beat) {
  for (const auto& upsert : writes.rollups) {
    auto statement = tx.Prepare(upsert.sql);
    if (!statement) return std::unexpected(statement.error());
    int index = 0;
    statement->Bind(++index, std::string_view(beat.monitor_id.String()));
    statement->Bind(++index, SlotOf(upsert.table->step, beat.at));
    statement->Bind(++index, upsert.total_ms_max);
    for (const auto& c : upsert.counters) {
      std::visit([&](auto v) { statement->Bind(++index, v); }, c);
    }
    if (auto ran = statement->Run(); !ran) return std::unexpected(ran.error());
  }
  return {};
}

l10n::Result<void> MonitoringRepository::AddServerRollups(Transaction& tx,
                                                          const RollupWrites& writes,
                                                          std::int64_t key, std::int64_t server,
                                                          const uptime::Beat& beat) {
  for (const auto& [table, sql] : writes.servers) {
    auto statement = tx.Prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    statement->BindAll(key, SlotOf(table->step, beat.at), server);
    if (auto ran = statement->Run(); !ran) return std::unexpected(ran.error());
  }
  return {};
}

l10n::Result<std::vector<uptime::Rollup>> MonitoringRepository::Rollups(
    const base::Context& ctx, const uptime::RollupQuery& query) {
  const auto& table = query.step == uptime::kStepDay ? kDays : kHours;
  auto [where, values] =
      RangeFilter(table.slot, query.monitors, uptime::Floor(table.step, query.from), query.to);
  const auto sql = fmt::format(
      "SELECT monitor_id, {0}, total_ms_max, {1} FROM {2}{3} ORDER BY "
      "monitor_id, {0}",
      table.slot, fmt::join(RollupColumns(), ", "), table.name, where);
  auto failed = [](l10n::Error e) {
    return std::unexpected(l10n::Error::Wrap(std::move(e), std::string(kReadSummaries)));
  };
  auto connection = database_->Acquire(ctx);
  if (!connection) return failed(connection.error());
  auto statement = connection->Prepare(sql);
  if (!statement) return failed(statement.error());
  BindValues(*statement, values);
  std::vector<uptime::Rollup> out;
  for (;;) {
    auto step = statement->Step();
    if (!step) return failed(step.error());
    if (!*step) break;
    uptime::Rollup r;
    r.monitor_id = uptime::TargetID(statement->Text(0));
    r.start = base::FromUnixMillis(statement->Int(1));
    r.total_ms_max = statement->Real(2);
    ReadRollupCounters(*statement, 3, r);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace dravo::sqlite
