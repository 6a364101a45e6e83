#include <date/tz.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>

#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/monitoring.h"
#include "platform/storage/sqlite/monitoring_rollup_tables.h"

namespace dravo::sqlite {
namespace {

constexpr std::string_view kReadSummaries = "platform.sqlite.error.read-summaries";
constexpr std::size_t kMaxPeriods = 64;

std::unexpected<l10n::Error> Wrapped(l10n::Error cause) {
  return std::unexpected(l10n::Error::Wrap(std::move(cause), std::string(kReadSummaries)));
}

struct Segment {
  std::int64_t start = 0;   // Unix ms
  std::int64_t offset = 0;  // ms east of UTC
};

// The periods of constant offset of the zone from `from` on, at most kMaxPeriods of them.
std::vector<Segment> Segments(const date::time_zone& zone, base::Time from, base::Time to) {
  using namespace std::chrono;
  std::vector<Segment> out;
  auto at = floor<seconds>(from);
  std::int64_t start = base::UnixMillis(from);
  for (;;) {
    const auto info = zone.get_info(at);
    out.push_back({start, duration_cast<milliseconds>(info.offset).count()});
    if (out.size() == kMaxPeriods) break;
    // The library marks the end of the last period with the largest date it knows.
    if (info.end >= sys_days(year(9999) / January / 1)) break;
    if (!base::IsZero(to) && info.end >= floor<seconds>(to)) break;
    at = info.end;
    start = duration_cast<milliseconds>(at.time_since_epoch()).count();
  }
  return out;
}

// The zone's offset at the slot column: a single value, or the latest period that began at or
// before the slot.
std::pair<std::string, std::vector<SqlValue>> OffsetExpression(std::string_view slot,
                                                               const date::time_zone* zone,
                                                               base::Time from, base::Time to) {
  if (zone == nullptr) return {"?", {std::int64_t{0}}};
  const auto segments = Segments(*zone, from, to);
  if (segments.size() == 1) return {"?", {segments[0].offset}};
  std::string sql = "CASE";
  std::vector<SqlValue> args;
  for (std::size_t i = segments.size() - 1; i >= 1; --i) {
    sql += fmt::format(" WHEN {} >= ? THEN ?", slot);
    args.emplace_back(segments[i].start);
    args.emplace_back(segments[i].offset);
  }
  sql += " ELSE ? END";
  args.emplace_back(segments[0].offset);
  return {sql, std::move(args)};
}

// Midnight in the zone on the date `day` days after 1 January 1970; a midnight that the zone
// skips gives the first instant of that date.
base::Time DayStart(const date::time_zone* zone, std::int64_t day) {
  using namespace std::chrono;
  const auto local = date::local_days(days(day));
  if (zone == nullptr) return base::Time(duration_cast<nanoseconds>(days(day)));
  const auto instant = zone->to_sys(local, date::choose::earliest);
  return base::Time(duration_cast<nanoseconds>(instant.time_since_epoch()));
}

constexpr std::array<std::string_view, 7> kLeanColumns = {
    "checks", "up", "degraded", "down", "pending", "remark_slow", "remark_certificate"};

}  // namespace

l10n::Result<base::Time> MonitoringRepository::EarliestSlot(const base::Context& ctx,
                                                            const RollupTable& table) {
  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error());
  auto row = connection->Prepare(fmt::format("SELECT min({}) FROM {}", table.slot, table.name));
  if (!row) return Wrapped(row.error());
  auto step = row->Step();
  if (!step) return Wrapped(step.error());
  if (!*step || row->IsNull(0)) return base::Time{};
  return base::FromUnixMillis(row->Int(0));
}

l10n::Result<void> MonitoringRepository::EachAggregate(
    const base::Context& ctx, Connection& connection, const uptime::AggregateQuery& query,
    const std::function<void(uptime::Rollup&&)>& each) {
  const auto& table = query.source == uptime::kStepDay ? kDays : kHours;
  std::string bucket = "0";
  std::vector<SqlValue> args;
  if (query.bucket == uptime::kStepHour) {
    bucket = std::string(table.slot);
  } else if (query.bucket == uptime::kStepDay && &table == &kDays) {
    bucket = fmt::format("{} / 86400000", table.slot);
  } else if (query.bucket == uptime::kStepDay) {
    // Without a start the periods begin at the first stored slot, so that the 64 of them are
    // spent on the years that hold history.
    base::Time first = query.from;
    if (base::IsZero(first) && query.zone != nullptr) {
      auto earliest = EarliestSlot(ctx, table);
      if (!earliest) return std::unexpected(earliest.error());
      first = *earliest;
    }
    auto [offset, offset_args] = OffsetExpression(table.slot, query.zone, first, query.to);
    bucket = fmt::format("({} + {}) / 86400000", table.slot, offset);
    args = std::move(offset_args);
  }
  auto [where, filter] =
      RangeFilter(table.slot, query.monitors, uptime::Floor(table.step, query.from), query.to);
  args.insert(args.end(), filter.begin(), filter.end());
  std::vector<std::string> sums;
  if (query.lean) {
    for (auto c : kLeanColumns) sums.push_back(fmt::format("sum({})", c));
  } else {
    for (const auto& c : RollupColumns()) sums.push_back(fmt::format("sum({})", c));
  }
  const auto sql =
      fmt::format("SELECT {}, {} AS bucket, max(total_ms_max), {} FROM {}{} GROUP BY {}bucket",
                  query.by_monitor ? "monitor_id" : "''", bucket, fmt::join(sums, ", "), table.name,
                  where, query.by_monitor ? "monitor_id, " : "");

  auto rows = connection.Prepare(sql);
  if (!rows) return Wrapped(rows.error());
  BindValues(*rows, args);
  // Rows of one target come together: its identifier is decoded once.
  uptime::TargetID target;
  for (;;) {
    auto step = rows->Step();
    if (!step) return Wrapped(step.error());
    if (!*step) break;
    uptime::Rollup r;
    if (std::string id = rows->Text(0); id != target.String()) {
      target = uptime::TargetID(std::move(id));
    }
    r.monitor_id = target;
    const std::int64_t value = rows->Int(1);
    if (query.bucket == uptime::kStepDay) {
      r.start = DayStart(query.zone, value);
    } else if (query.bucket == uptime::kStepHour) {
      r.start = base::FromUnixMillis(value);
    } else {
      r.start = query.from;
    }
    r.total_ms_max = rows->Real(2);
    if (query.lean) {
      r.checks = rows->Int(3);
      r.up = rows->Int(4);
      r.degraded = rows->Int(5);
      r.down = rows->Int(6);
      r.pending = rows->Int(7);
      r.slow = rows->Int(8);
      r.certificate = rows->Int(9);
    } else {
      ReadRollupCounters(*rows, 3, r);
    }
    each(std::move(r));
  }
  return {};
}

l10n::Result<std::vector<uptime::Rollup>> MonitoringRepository::Aggregate(
    const base::Context& ctx, const uptime::AggregateQuery& query) {
  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error());
  std::vector<uptime::Rollup> out;
  auto read = EachAggregate(ctx, *connection, query,
                            [&](uptime::Rollup&& r) { out.push_back(std::move(r)); });
  if (!read) return std::unexpected(read.error());
  return out;
}

l10n::Result<std::vector<uptime::ServerRollup>> MonitoringRepository::ServerRollupsOn(
    const base::Context& ctx, Connection& connection, const uptime::RollupQuery& query) {
  const auto& table = query.step == uptime::kStepDay ? kServerDays : kServerHours;
  auto snapshot = dictionary_.Take(ctx);
  if (!snapshot) return std::unexpected(snapshot.error());
  auto scope = CheckScope(ctx, query.monitors);
  if (!scope) return std::unexpected(scope.error());
  std::vector<std::string> sums;
  for (auto cause : uptime::kCauses) sums.push_back(fmt::format("sum({})", CauseColumn(cause)));
  auto args = scope->args;
  args.emplace_back(base::UnixMillis(uptime::Floor(table.step, query.from)));
  args.emplace_back(base::IsZero(query.to) ? std::numeric_limits<std::int64_t>::max()
                                           : base::UnixMillis(query.to));
  const auto sql = fmt::format(
      "SELECT monitor, server, sum(checks), {} FROM {} WHERE {} AND slot >= ? AND slot < ? GROUP "
      "BY monitor, server",
      fmt::join(sums, ", "), table.name, scope->condition);
  auto rows = connection.Prepare(sql);
  if (!rows) return Wrapped(rows.error());
  BindValues(*rows, args);
  std::vector<uptime::ServerRollup> out;
  for (;;) {
    auto step = rows->Step();
    if (!step) return Wrapped(step.error());
    if (!*step) break;
    auto monitor = snapshot->monitors.find(rows->Int(0));
    if (monitor == snapshot->monitors.end()) continue;
    uptime::ServerRollup r;
    r.monitor_id = monitor->second;
    r.server = dictionary_.ValueOf(ctx, *snapshot, rows->Int(1));
    r.checks = rows->Int(2);
    for (std::size_t i = 0; i < uptime::kCauses.size(); ++i) {
      r.causes.counts[i] = rows->Int(3 + static_cast<int>(i));
    }
    out.push_back(std::move(r));
  }
  return out;
}

l10n::Result<std::vector<uptime::ServerRollup>> MonitoringRepository::ServerRollups(
    const base::Context& ctx, const uptime::RollupQuery& query) {
  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error());
  return ServerRollupsOn(ctx, *connection, query);
}

l10n::Result<void> MonitoringRepository::ReadSettled(const base::Context& ctx,
                                                     Connection& connection,
                                                     const uptime::AggregateQuery& days,
                                                     const uptime::RollupQuery* servers,
                                                     base::Time from, SettledSums& sums) {
  uptime::AggregateQuery span = days;
  span.from = from;
  span.to = sums.until;
  std::map<uptime::TargetID, std::size_t> tallied;
  for (std::size_t i = 0; i < sums.tallies.size(); ++i) {
    tallied.emplace(sums.tallies[i].monitor_id, i);
  }
  // Every target's rows name the same days: a year of them is looked up millions of times.
  std::map<base::Time, std::size_t> dated;
  for (std::size_t i = 0; i < sums.latency.size(); ++i) dated.emplace(sums.latency[i].first, i);
  auto read = EachAggregate(ctx, connection, span, [&](uptime::Rollup&& r) {
    auto [at, added] = tallied.emplace(r.monitor_id, sums.tallies.size());
    if (added) {
      sums.tallies.push_back(r);
    } else {
      sums.tallies[at->second] = sums.tallies[at->second].Merge(r);
    }
    auto [day, new_day] = dated.emplace(r.start, sums.latency.size());
    if (new_day) {
      sums.latency.emplace_back(r.start, r.latency);
    } else {
      sums.latency[day->second].second = sums.latency[day->second].second.Add(r.latency);
    }
  });
  if (!read) return std::unexpected(read.error());
  if (servers == nullptr) return {};
  uptime::RollupQuery server_span = *servers;
  server_span.from = from;
  server_span.to = sums.until;
  auto rows = ServerRollupsOn(ctx, connection, server_span);
  if (!rows) return std::unexpected(rows.error());
  std::map<std::pair<uptime::TargetID, std::string>, std::size_t> held;
  for (std::size_t i = 0; i < sums.servers.size(); ++i) {
    held.emplace(std::pair(sums.servers[i].monitor_id, sums.servers[i].server), i);
  }
  for (uptime::ServerRollup& row : *rows) {
    auto [at, added] = held.emplace(std::pair(row.monitor_id, row.server), sums.servers.size());
    if (added) {
      sums.servers.push_back(std::move(row));
      continue;
    }
    uptime::ServerRollup& sum = sums.servers[at->second];
    sum.checks += row.checks;
    sum.causes.Add(row.causes);
  }
  return {};
}

l10n::Result<uptime::InsightCounts> MonitoringRepository::ReadCounts(
    const base::Context& ctx, const uptime::AggregateQuery* days,
    const uptime::AggregateQuery* hours, const std::function<void(const uptime::Rollup&)>& hour,
    const uptime::RollupQuery* servers, bool summed) {
  // The slots before the current one are summed once and kept, when the caller takes sums.
  std::shared_ptr<const SettledSums> kept;
  std::optional<SettledSums> reading;
  std::uint64_t ticket = 0;
  if (summed && days != nullptr && !base::IsZero(days->to)) {
    const std::string_view step =
        days->source == uptime::kStepDay ? uptime::kStepDay : uptime::kStepHour;
    const base::Time until = uptime::Floor(step, std::min(days->to, base::Now()));
    if (uptime::Floor(step, days->from) < until) {
      SettledKey key{.monitors = days->monitors,
                     .from = base::UnixMillis(days->from),
                     .source = std::string(step),
                     .bucket = days->bucket,
                     .zone = days->zone != nullptr ? std::string(days->zone->name()) : "",
                     .servers = servers != nullptr};
      kept = settled_.Find(key, days->to);
      if (kept == nullptr || kept->until < until) {
        // Before the read's state is taken: a save it misses is noted against the ticket.
        ticket = settled_.Begin();
        if (kept) {
          reading.emplace(*kept);
        } else {
          reading.emplace().key = std::move(key);
        }
        reading->until = until;
      }
    }
  }
  struct Abandoned {
    SettledCounts& settled;
    std::uint64_t ticket;
    ~Abandoned() {
      if (ticket != 0) settled.Abandon(ticket);
    }
  } abandoned{settled_, ticket};

  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error());
  // One read transaction: every query sees the history as it was at the first, whatever checks
  // are saved meanwhile. The server query comes last, so that the dictionary it takes then
  // knows every target whose rows that state holds.
  if (auto begun = connection->ExecScript("BEGIN"); !begun) return Wrapped(begun.error());
  struct End {
    Connection& connection;
    ~End() {
      if (!connection.Autocommit()) (void)connection.ExecScript("COMMIT");
    }
  } end{*connection};
  uptime::InsightCounts out;
  uptime::AggregateQuery later;
  uptime::RollupQuery later_servers;
  if (reading) {
    // What was kept grows by the slots that ended since.
    auto read =
        ReadSettled(ctx, *connection, *days, servers, kept ? kept->until : days->from, *reading);
    if (!read) return std::unexpected(read.error());
  }
  if (const SettledSums* sums = reading ? &*reading : kept.get()) {
    out.tallies = sums->tallies;
    out.latency = sums->latency;
    out.servers = sums->servers;
    later = *days;
    later.from = sums->until;
    days = &later;
    if (servers != nullptr) {
      later_servers = *servers;
      later_servers.from = sums->until;
      servers = &later_servers;
    }
  }
  if (days != nullptr) {
    auto read = EachAggregate(ctx, *connection, *days,
                              [&](uptime::Rollup&& r) { out.days.push_back(std::move(r)); });
    if (!read) return std::unexpected(read.error());
  }
  if (hours != nullptr) {
    auto read = EachAggregate(ctx, *connection, *hours, [&](uptime::Rollup&& r) { hour(r); });
    if (!read) return std::unexpected(read.error());
  }
  if (servers != nullptr) {
    auto rows = ServerRollupsOn(ctx, *connection, *servers);
    if (!rows) return std::unexpected(rows.error());
    out.servers.insert(out.servers.end(), std::make_move_iterator(rows->begin()),
                       std::make_move_iterator(rows->end()));
  }
  if (reading) {
    settled_.Keep(ticket, std::move(*reading));
    abandoned.ticket = 0;
  }
  return out;
}

}  // namespace dravo::sqlite
