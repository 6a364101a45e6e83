#include <fmt/format.h>
#include <fmt/ranges.h>

#include <limits>
#include <optional>

#include "platform/storage/sqlite/monitoring.h"
#include "platform/storage/sqlite/monitoring_codes.h"
#include "platform/storage/sqlite/monitoring_columns.h"

namespace dravo::sqlite {
namespace {

constexpr std::int64_t kNoEnd = std::numeric_limits<std::int64_t>::max();

std::int64_t EndMillis(base::Time to) { return base::IsZero(to) ? kNoEnd : base::UnixMillis(to); }

}  // namespace

l10n::Result<MonitoringRepository::Scope> MonitoringRepository::CheckScope(
    const base::Context& ctx, const std::vector<uptime::TargetID>& targets) {
  if (targets.empty()) return Scope{"monitor IN (SELECT \"key\" FROM monitor_keys)", {}};
  auto keys = dictionary_.MonitorKeys(ctx, targets);
  if (!keys) return std::unexpected(keys.error());
  if (keys->empty()) return Scope{"monitor IN (NULL)", {}};
  Scope scope{fmt::format("monitor IN ({})", Placeholders(keys->size())), {}};
  for (auto key : *keys) scope.args.emplace_back(key);
  return scope;
}

l10n::Result<void> MonitoringRepository::Scan(
    const base::Context& ctx, const uptime::HistoryQuery& query,
    const std::function<l10n::Result<void>(const uptime::Beat&)>& each) {
  auto scope = CheckScope(ctx, query.monitors);
  if (!scope) return std::unexpected(scope.error());
  auto args = scope->args;
  args.emplace_back(base::UnixMillis(query.from));
  args.emplace_back(EndMillis(query.to));
  const auto sql = fmt::format(
      "SELECT {} FROM monitor_checks WHERE {} AND at >= ? AND at < ? ORDER BY {}", kCheckColumns,
      scope->condition, query.per_monitor ? "monitor, at" : "at, monitor");
  return EachCheck(ctx, sql, args, [&](uptime::Beat beat) { return each(beat); });
}

l10n::Result<std::vector<uptime::Beat>> MonitoringRepository::ShapeChanges(
    const base::Context& ctx, const std::vector<uptime::TargetID>& targets, base::Time from,
    base::Time to) {
  auto scope = CheckScope(ctx, targets);
  if (!scope) return std::unexpected(scope.error());
  auto args = scope->args;
  args.emplace_back(base::UnixMillis(from));
  args.emplace_back(EndMillis(to));
  return QueryChecks(
      ctx,
      fmt::format("SELECT {} FROM monitor_checks INDEXED BY idx_monitor_checks_shape "
                  "WHERE {} AND shape_total > 0 AND at >= ? AND at < ? ORDER BY "
                  "monitor, at",
                  kCheckColumns, scope->condition),
      args);
}

l10n::Result<std::vector<uptime::Beat>> MonitoringRepository::Find(
    const base::Context& ctx, const std::vector<uptime::TargetID>& targets,
    const uptime::BeatFilter& filter, const uptime::BeatCursor& before, int limit) {
  if (targets.empty()) return std::vector<uptime::Beat>{};
  auto scope = CheckScope(ctx, targets);
  if (!scope) return std::unexpected(scope.error());
  std::vector<std::string> conditions{scope->condition, "status IN (3, 4)", "at < ?"};
  auto args = scope->args;
  args.emplace_back(EndMillis(filter.to));
  if (before.id > 0) {
    // Checks of one millisecond order by the low bits of their keys, then by the full keys, so
    // a page after a check of a known target never repeats or skips one.
    const auto at = static_cast<std::int64_t>(static_cast<std::uint64_t>(before.id) >> 10);
    const std::int64_t low = before.id & 1023;
    std::optional<std::int64_t> key;
    if (!before.monitor_id.String().empty()) {
      auto found = dictionary_.MonitorKey(ctx, before.monitor_id, false);
      if (!found) return std::unexpected(found.error());
      if (found->found && (found->key & 1023) == low) key = found->key;
    }
    if (key) {
      conditions.emplace_back(
          "(at < ? OR (at = ? AND ((monitor & ?) < ? OR ((monitor & ?) = ? AND monitor < ?))))");
      for (SqlValue v : {SqlValue(at), SqlValue(at), SqlValue(std::int64_t{1023}), SqlValue(low),
                         SqlValue(std::int64_t{1023}), SqlValue(low), SqlValue(*key)}) {
        args.push_back(std::move(v));
      }
    } else {
      conditions.emplace_back("(at < ? OR (at = ? AND (monitor & ?) < ?))");
      for (SqlValue v : {SqlValue(at), SqlValue(at), SqlValue(std::int64_t{1023}), SqlValue(low)}) {
        args.push_back(std::move(v));
      }
    }
  }
  if (!base::IsZero(filter.from)) {
    conditions.emplace_back("at >= ?");
    args.emplace_back(base::UnixMillis(filter.from));
  }
  if (filter.cause == uptime::kCauseUnknown) {
    conditions.emplace_back("(cause = 9 OR cause NOT BETWEEN 1 AND 10)");
  } else if (!filter.cause.empty()) {
    conditions.emplace_back("cause = ?");
    args.emplace_back(CauseCode(filter.cause));
  }
  if (!filter.server.empty()) {
    auto server = dictionary_.KnownTerm(ctx, kTermServer, filter.server);
    if (!server.found) return std::vector<uptime::Beat>{};
    conditions.emplace_back("server = ?");
    args.emplace_back(server.key);
  }
  args.emplace_back(static_cast<std::int64_t>(limit));
  return QueryChecks(
      ctx,
      fmt::format("SELECT {} FROM monitor_checks INDEXED BY idx_monitor_checks_failed WHERE {} "
                  "ORDER BY at DESC, (monitor & 1023) DESC, monitor DESC LIMIT ?",
                  kCheckColumns, fmt::join(conditions, " AND ")),
      args);
}

}  // namespace dravo::sqlite
