#include <fmt/format.h>

#include "domain/uptime/restore.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/monitoring.h"
#include "platform/storage/sqlite/monitoring_codes.h"
#include "platform/storage/sqlite/monitoring_exchanges.h"
#include "platform/storage/sqlite/monitoring_watch.h"
#include "platform/storage/sqlite/stored_phrase.h"

namespace dravo::sqlite {
namespace {

constexpr std::string_view kWriteIncident = "platform.sqlite.error.write-incident";
constexpr std::string_view kCloseIncident = "platform.sqlite.error.close-incident";
constexpr std::string_view kReadIncidents = "platform.sqlite.error.read-incidents";
constexpr std::string_view kReadOpenIncidents = "platform.sqlite.error.read-open-incidents";
constexpr std::string_view kReadIncident = "platform.sqlite.error.read-incident";
constexpr std::string_view kReadSummaries = "platform.sqlite.error.read-summaries";
constexpr std::string_view kReadSummary = "platform.sqlite.error.read-summary";
constexpr std::string_view kDeleteHistory = "platform.sqlite.error.delete-monitor-history";

constexpr std::string_view kIncidentColumns =
    "id, monitor_id, started_at, ended_at, message, status_code, exchange_id, message_phrase, "
    "cause, server, step";

std::unexpected<l10n::Error> Wrapped(l10n::Error cause, std::string_view key) {
  return std::unexpected(l10n::Error::Wrap(std::move(cause), std::string(key)));
}

uptime::Cause ReadCause(std::string cause) {
  if (cause.empty() || uptime::Index(cause) >= 0) return cause;
  return std::string(uptime::kCauseUnknown);
}

// The incidents of a statement of kIncidentColumns; a query failure is wrapped as `failed`.
l10n::Result<std::vector<uptime::Incident>> ScanIncidents(Statement& rows,
                                                          std::string_view failed) {
  std::vector<uptime::Incident> out;
  for (bool first = true;; first = false) {
    auto step = rows.Step();
    if (!step) {
      if (first) return Wrapped(step.error(), failed);
      return std::unexpected(step.error());
    }
    if (!*step) return out;
    if (rows.ColumnCount() != 11) {
      return Wrapped(l10n::Error::Plain("unexpected incident columns"), kReadIncident);
    }
    uptime::Incident i;
    i.id = rows.Text(0);
    i.monitor_id = uptime::TargetID(rows.Text(1));
    i.started_at = base::FromUnixMillis(rows.Int(2));
    if (const auto ended = rows.Int(3); ended != 0) i.ended_at = base::FromUnixMillis(ended);
    i.message = uptime::RestoreMessage(DecodePhrase(rows.Text(7), rows.Text(4)));
    i.status_code = static_cast<int>(rows.Int(5));
    i.exchange_id = rows.Text(6);
    i.cause = ReadCause(rows.Text(8));
    i.server = rows.Text(9);
    i.step = static_cast<int>(rows.Int(10));
    out.push_back(std::move(i));
  }
}

}  // namespace

l10n::Result<void> MonitoringRepository::OpenIncident(const base::Context& ctx,
                                                      const uptime::Incident& i) {
  auto done = database_->Exec(
      ctx,
      "INSERT INTO monitor_incidents (id, monitor_id, started_at, message, status_code, "
      "exchange_id, message_phrase, cause, server, step) VALUES (?,?,?,?,?,?,?,?,?,?)",
      i.id, i.monitor_id.String(), base::UnixMillis(i.started_at), i.message.text(),
      static_cast<std::int64_t>(i.status_code), i.exchange_id, EncodePhrase(i.message), i.cause,
      i.server, static_cast<std::int64_t>(i.step));
  if (!done) return Wrapped(done.error(), kWriteIncident);
  return {};
}

l10n::Result<void> MonitoringRepository::CloseIncident(const base::Context& ctx,
                                                       const uptime::TargetID& target,
                                                       base::Time at) {
  auto done = database_->Exec(
      ctx, "UPDATE monitor_incidents SET ended_at = ? WHERE monitor_id = ? AND ended_at = 0",
      base::UnixMillis(at), target.String());
  if (!done) return Wrapped(done.error(), kCloseIncident);
  return {};
}

l10n::Result<std::vector<uptime::Incident>> MonitoringRepository::Incidents(
    const base::Context& ctx, const uptime::TargetID& target, int limit) {
  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kReadIncidents);
  auto rows = connection->Prepare(fmt::format(
      "SELECT {} FROM monitor_incidents WHERE monitor_id = ? ORDER BY started_at DESC LIMIT ?",
      kIncidentColumns));
  if (!rows) return Wrapped(rows.error(), kReadIncidents);
  rows->BindAll(target.String(), static_cast<std::int64_t>(limit));
  return ScanIncidents(*rows, kReadIncidents);
}

l10n::Result<std::vector<uptime::Incident>> MonitoringRepository::IncidentsBetween(
    const base::Context& ctx, const std::vector<uptime::TargetID>& targets, base::Time from,
    base::Time to) {
  std::string sql = fmt::format(
      "SELECT {} FROM monitor_incidents WHERE started_at < ? AND (ended_at = 0 OR ended_at > ?)",
      kIncidentColumns);
  std::vector<SqlValue> args{base::UnixMillis(to), base::UnixMillis(from)};
  if (!targets.empty()) {
    sql += fmt::format(" AND monitor_id IN ({})", Placeholders(targets.size()));
    for (const auto& t : targets) args.emplace_back(t.String());
  }
  sql += " ORDER BY started_at, monitor_id";
  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kReadIncidents);
  auto rows = connection->Prepare(sql);
  if (!rows) return Wrapped(rows.error(), kReadIncidents);
  BindValues(*rows, args);
  return ScanIncidents(*rows, kReadIncidents);
}

l10n::Result<std::map<uptime::TargetID, uptime::Incident>> MonitoringRepository::OpenIncidents(
    const base::Context& ctx) {
  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kReadOpenIncidents);
  auto rows = connection->Prepare(
      fmt::format("SELECT {} FROM monitor_incidents WHERE ended_at = 0", kIncidentColumns));
  if (!rows) return Wrapped(rows.error(), kReadOpenIncidents);
  auto incidents = ScanIncidents(*rows, kReadOpenIncidents);
  if (!incidents) return std::unexpected(incidents.error());
  std::map<uptime::TargetID, uptime::Incident> out;
  for (auto& i : *incidents) out.insert_or_assign(i.monitor_id, std::move(i));
  return out;
}

l10n::Result<std::map<uptime::TargetID, uptime::Summary>> MonitoringRepository::Summaries(
    const base::Context& ctx, base::Time since) {
  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kReadSummaries);
  auto rows = connection->Prepare(
      "SELECT monitor_id, sum(checks + pending), sum(up), sum(degraded), sum(down), sum(pending) "
      "FROM monitor_hours WHERE hour >= ? GROUP BY monitor_id");
  if (!rows) return Wrapped(rows.error(), kReadSummaries);
  rows->BindAll(base::UnixMillis(uptime::Floor(uptime::kStepHour, since)));
  std::map<uptime::TargetID, uptime::Summary> out;
  for (bool first = true;; first = false) {
    auto step = rows->Step();
    if (!step) {
      if (first) return Wrapped(step.error(), kReadSummaries);
      return std::unexpected(step.error());
    }
    if (!*step) return out;
    auto count = [&](int i) { return static_cast<int>(rows->Int(i)); };
    out[uptime::TargetID(rows->Text(0))] = {count(1), count(2), count(3), count(4), count(5)};
  }
}

l10n::Result<uptime::Summary> MonitoringRepository::Summary(const base::Context& ctx,
                                                            const uptime::TargetID& target,
                                                            base::Time since) {
  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kReadSummary);
  auto rows = connection->Prepare(
      "SELECT coalesce(sum(checks + pending), 0), coalesce(sum(up), 0), coalesce(sum(degraded), "
      "0), coalesce(sum(down), 0), coalesce(sum(pending), 0) FROM monitor_hours WHERE monitor_id "
      "= ? AND hour >= ?");
  if (!rows) return Wrapped(rows.error(), kReadSummary);
  rows->BindAll(target.String(), base::UnixMillis(uptime::Floor(uptime::kStepHour, since)));
  auto step = rows->Step();
  if (!step) return Wrapped(step.error(), kReadSummary);
  if (!*step) return uptime::Summary{};
  auto count = [&](int i) { return static_cast<int>(rows->Int(i)); };
  return uptime::Summary{count(0), count(1), count(2), count(3), count(4)};
}

l10n::Result<void> MonitoringRepository::Forget(const base::Context& ctx,
                                                const uptime::TargetID& target) {
  auto found = dictionary_.MonitorKey(ctx, target, false);
  if (!found) return std::unexpected(found.error());
  const std::int64_t key = found->found ? found->key : 0;
  const std::string& id = target.String();
  std::vector<std::string> refs;
  auto done = database_->WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    std::vector<std::string> exchanges;
    {
      auto rows = tx.Prepare(
          "SELECT exchange FROM monitor_checks WHERE monitor = ? AND exchange <> '' UNION SELECT "
          "exchange_id FROM monitor_beats WHERE monitor_id = ? AND exchange_id <> '' UNION "
          "SELECT exchange_id FROM monitor_incidents WHERE monitor_id = ? AND exchange_id <> ''");
      if (!rows) return std::unexpected(rows.error());
      rows->BindAll(key, id, id);
      for (;;) {
        auto row = rows->Step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        exchanges.push_back(rows->Text(0));
      }
    }
    auto deleted = DeleteMonitorExchanges(tx, exchanges);
    if (!deleted) return std::unexpected(deleted.error());
    for (std::string_view table : {"monitor_checks", "monitor_server_hours", "monitor_server_days",
                                   "monitor_unstable", "monitor_unstable_ready"}) {
      auto d = tx.Exec(fmt::format("DELETE FROM {} WHERE monitor = ?", table), key);
      if (!d) return std::unexpected(d.error());
    }
    if (auto d = tx.Exec("DELETE FROM monitor_keys WHERE \"key\" = ?", key); !d) {
      return std::unexpected(d.error());
    }
    for (std::string_view table : {"monitor_beats", "monitor_hours", "monitor_days",
                                   "monitor_incidents", "monitor_shapes"}) {
      auto d = tx.Exec(fmt::format("DELETE FROM {} WHERE monitor_id = ?", table), id);
      if (!d) return std::unexpected(d.error());
    }
    refs = std::move(*deleted);
    return {};
  });
  if (!done) return Wrapped(done.error(), kDeleteHistory);
  settled_.Dropped();
  if (found->found) watches_->Forget(key);
  dictionary_.ForgetKey(target);
  RemoveBodies(refs);
  return {};
}

}  // namespace dravo::sqlite
