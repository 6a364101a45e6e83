#pragma once

// The monitoring history of one open workspace: every check of every target with the hour and
// day rollups it feeds, the per-server failure counts, the instability windows and the learned
// response models. Targets and interned texts (server addresses, model prints) are known by small
// numbers of the dictionary.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "domain/contract/reference.h"
#include "domain/uptime/beat.h"
#include "domain/uptime/history.h"
#include "domain/uptime/history_reads.h"
#include "domain/uptime/instability.h"
#include "domain/uptime/report_source.h"
#include "domain/uptime/repository.h"
#include "domain/uptime/rollup.h"
#include "domain/uptime/target.h"
#include "l10n/error.h"
#include "platform/storage/bodyfiles/store.h"
#include "platform/storage/sqlite/exchange_query.h"
#include "platform/storage/sqlite/monitoring_dictionary.h"
#include "platform/storage/sqlite/monitoring_settled.h"

namespace dravo::sqlite {

class Connection;
class Database;
class Transaction;
struct RollupTable;
struct RollupWrites;

// The identifier of a stored check shown to the user: its millisecond shifted left by 10 bits,
// or-ed with the low 10 bits of its monitor key. Targets whose keys agree in those bits share
// identifiers, so lookups go by target and identifier, and order by time and full key.
std::int64_t CheckID(std::int64_t at_ms, std::int64_t key);

// Kinds of interned texts.
inline constexpr int kTermServer = 1;
inline constexpr int kTermPrint = 2;

class MonitoringRepository final : public uptime::Repository,
                                   public uptime::MonitorShapes,
                                   public uptime::HistoryReads,
                                   public uptime::HistoryUpkeep {
 public:
  explicit MonitoringRepository(Database& database);
  MonitoringRepository(const MonitoringRepository&) = delete;
  MonitoringRepository& operator=(const MonitoringRepository&) = delete;
  ~MonitoringRepository() override;

  // Stores one finished check with its rollups, server rollups and instability window, all in
  // one transaction. The result carries the decided keep, the stored millisecond (later than
  // the beat's when the target already had a check then) and the check's identifier.
  l10n::Result<uptime::Beat> SaveBeat(const base::Context& ctx, const uptime::Beat& beat);

  // Where the exchanges the history releases keep their large bodies.
  void UseBodyFiles(bodyfiles::Store bodies) { bodies_ = std::move(bodies); }

  // A cursor is a check identifier: only its millisecond counts; 0 or below is no bound.
  // The target's checks before the cursor, newest first.
  l10n::Result<std::vector<uptime::Beat>> Recent(const base::Context& ctx,
                                                 const uptime::TargetID& target,
                                                 std::int64_t before, int limit);
  // The same, only checks that saw a response-model change.
  l10n::Result<std::vector<uptime::Beat>> Changed(const base::Context& ctx,
                                                  const uptime::TargetID& target,
                                                  std::int64_t before, int limit);
  // The newest check with a model print and an exchange.
  l10n::Result<std::optional<uptime::Beat>> LastShaped(const base::Context& ctx,
                                                       const uptime::TargetID& target);
  l10n::Result<std::map<uptime::TargetID, std::vector<uptime::Beat>>> RecentAll(
      const base::Context& ctx, int limit);
  l10n::Result<std::map<uptime::TargetID, uptime::Beat>> Latest(const base::Context& ctx);
  // When the newest run of the target's checks of `status` began; zero without such checks.
  l10n::Result<base::Time> RunStart(const base::Context& ctx, const uptime::TargetID& target,
                                    const uptime::Status& status);
  // Slots of `step` (at least 1 ms) from `since`; pending checks are left out.
  l10n::Result<std::vector<uptime::Point>> Series(const base::Context& ctx,
                                                  const uptime::TargetID& target, base::Time since,
                                                  uptime::Duration step);
  // Total milliseconds of the up and degraded checks since then, in no order.
  l10n::Result<std::vector<double>> Durations(const base::Context& ctx,
                                              const uptime::TargetID& target, base::Time since);
  // Targets with history or a response model, sorted.
  l10n::Result<std::vector<uptime::TargetID>> Keys(const base::Context& ctx);
  // Drops the exchanges of ordinary checks older than the newest `keep`; gives their ids.
  l10n::Result<std::vector<std::int64_t>> Trim(const base::Context& ctx,
                                               const uptime::TargetID& target, int keep);

  l10n::Result<void> OpenIncident(const base::Context& ctx, const uptime::Incident& incident);
  // Ends every open incident of the target.
  l10n::Result<void> CloseIncident(const base::Context& ctx, const uptime::TargetID& target,
                                   base::Time at);
  l10n::Result<std::vector<uptime::Incident>> Incidents(const base::Context& ctx,
                                                        const uptime::TargetID& target, int limit);
  // Incidents overlapping [from, to) of the targets (empty: all), by start and target.
  l10n::Result<std::vector<uptime::Incident>> IncidentsBetween(
      const base::Context& ctx, const std::vector<uptime::TargetID>& targets, base::Time from,
      base::Time to);
  l10n::Result<std::map<uptime::TargetID, uptime::Incident>> OpenIncidents(
      const base::Context& ctx);
  // Counts from the start of the UTC hour holding `since`.
  l10n::Result<std::map<uptime::TargetID, uptime::Summary>> Summaries(const base::Context& ctx,
                                                                      base::Time since);
  l10n::Result<uptime::Summary> Summary(const base::Context& ctx, const uptime::TargetID& target,
                                        base::Time since);
  // Erases every trace of the target; a later check gets a new key.
  l10n::Result<void> Forget(const base::Context& ctx, const uptime::TargetID& target);

  // Every check of the query's targets and period, in the query's order.
  l10n::Result<void> Scan(const base::Context& ctx, const uptime::HistoryQuery& query,
                          const std::function<l10n::Result<void>(const uptime::Beat&)>& each);
  // Checks that saw a response-model change, by target and time.
  l10n::Result<std::vector<uptime::Beat>> ShapeChanges(const base::Context& ctx,
                                                       const std::vector<uptime::TargetID>& targets,
                                                       base::Time from, base::Time to);
  // Failed checks matching the filter, newest first, then by key, after the cursor.
  l10n::Result<std::vector<uptime::Beat>> Find(const base::Context& ctx,
                                               const std::vector<uptime::TargetID>& targets,
                                               const uptime::BeatFilter& filter,
                                               const uptime::BeatCursor& before, int limit);

  // Rollups summed into hour, zone-day or whole-period buckets, per target when asked.
  l10n::Result<std::vector<uptime::Rollup>> Aggregate(const base::Context& ctx,
                                                      const uptime::AggregateQuery& query);
  // Checks and failures by cause per target and server, from the hour or day server rows.
  l10n::Result<std::vector<uptime::ServerRollup>> ServerRollups(const base::Context& ctx,
                                                                const uptime::RollupQuery& query);
  // The day buckets, the hour buckets (handed on as read) and the server rollups of insight, all
  // from one state of the history (uptime::ReportSource::ReadCounts). With `summed` the days
  // and servers before the current slot come summed, from what an earlier read kept when the
  // history before it is as that read saw it.
  l10n::Result<uptime::InsightCounts> ReadCounts(
      const base::Context& ctx, const uptime::AggregateQuery* days,
      const uptime::AggregateQuery* hours, const std::function<void(const uptime::Rollup&)>& hour,
      const uptime::RollupQuery* servers, bool summed = false);

  // What deleting the history before the cut-off would remove; deletes nothing.
  l10n::Result<uptime::Pruned> PlanPrune(const base::Context& ctx, base::Time cutoff);
  // Deletes about `limit` of the checks before the cut-off (none for the zero time) in one
  // transaction; once they are done, the summaries and ended incidents before it; and legacy
  // checks over 30 days older than `now`.
  l10n::Result<uptime::Pruned> PruneBatch(const base::Context& ctx, base::Time cutoff, int limit,
                                          base::Time now);
  l10n::Result<uptime::HistorySize> HistorySize(const base::Context& ctx);

  // Hour rows, or day rows for the step "day", from the slot holding `from`, by target and slot.
  l10n::Result<std::vector<uptime::Rollup>> Rollups(const base::Context& ctx,
                                                    const uptime::RollupQuery& query);

  // The target's open instability window; nullopt when none is open or the target is unknown.
  l10n::Result<std::optional<uptime::Instability>> Instability(const base::Context& ctx,
                                                               const uptime::TargetID& target);
  // Windows of the targets that overlap [from, to); a zero `to` has no end.
  l10n::Result<std::vector<uptime::Instability>> Instabilities(
      const base::Context& ctx, const std::vector<uptime::TargetID>& targets, base::Time from,
      base::Time to);

  // Response models of the targets.
  l10n::Result<void> AcceptReference(const base::Context& ctx, const uptime::TargetID& target,
                                     base::Time at, const contract::Reference& reference);
  l10n::Result<std::map<uptime::TargetID, contract::Reference>> References(
      const base::Context& ctx);
  l10n::Result<void> SaveReference(const base::Context& ctx, const uptime::TargetID& target,
                                   const contract::Reference& reference);
  l10n::Result<void> SettleReferences(
      const base::Context& ctx, const std::map<uptime::TargetID, contract::Reference>& references);
  l10n::Result<uptime::ShapeEvidence> ShapeEvidence(const base::Context& ctx,
                                                    const uptime::TargetID& target, int limit);
  // The models stored before every field held a single type.
  l10n::Result<std::map<uptime::TargetID, contract::Reference>> UnsettledReferences(
      const base::Context& ctx);

  // Forgets the cached statement texts; each connection prepares them again on next use.
  l10n::Result<void> Close();

  MonitorDictionary& Dictionary() { return dictionary_; }

 private:
  struct WatchEntry;
  class WatchRegistry;
  struct LockedWatch;

  using CheckCallback = std::function<l10n::Result<void>(uptime::Beat)>;
  // Runs a query of the check columns and decodes its rows; rows of forgotten keys are skipped.
  l10n::Result<void> EachCheck(const base::Context& ctx, const std::string& sql,
                               const std::vector<SqlValue>& args, const CheckCallback& each);
  // A callback that appends each check to `out`.
  static CheckCallback Collect(std::vector<uptime::Beat>& out);
  // EachCheck on a leased connection with names already taken, for many queries in a row.
  l10n::Result<void> EachCheckOn(const base::Context& ctx, Connection& connection,
                                 const MonitorDictionary::Snapshot& snapshot,
                                 const std::string& sql, const std::vector<SqlValue>& args,
                                 const CheckCallback& each);
  l10n::Result<std::vector<uptime::Beat>> QueryChecks(const base::Context& ctx,
                                                      const std::string& sql,
                                                      const std::vector<SqlValue>& args);
  l10n::Result<std::vector<uptime::Beat>> RecentOf(const base::Context& ctx,
                                                   const uptime::TargetID& target,
                                                   std::string_view where, std::int64_t before,
                                                   int limit);
  struct Scope {
    std::string condition;
    std::vector<SqlValue> args;
  };
  // The condition on the monitor column for the targets; all keyed targets for none.
  l10n::Result<Scope> CheckScope(const base::Context& ctx,
                                 const std::vector<uptime::TargetID>& targets);
  // Aggregate and ServerRollups on a leased connection, so that several read one state.
  l10n::Result<void> EachAggregate(const base::Context& ctx, Connection& connection,
                                   const uptime::AggregateQuery& query,
                                   const std::function<void(uptime::Rollup&&)>& each);
  l10n::Result<std::vector<uptime::ServerRollup>> ServerRollupsOn(const base::Context& ctx,
                                                                  Connection& connection,
                                                                  const uptime::RollupQuery& query);
  // Adds the days and servers in [from, sums.until) to the sums.
  l10n::Result<void> ReadSettled(const base::Context& ctx, Connection& connection,
                                 const uptime::AggregateQuery& days,
                                 const uptime::RollupQuery* servers, base::Time from,
                                 SettledSums& sums);
  // The first slot of a rollup table; the zero time when it is empty.
  l10n::Result<base::Time> EarliestSlot(const base::Context& ctx, const RollupTable& table);
  // Removes body files of exchanges deleted by a committed transaction.
  void RemoveBodies(const std::vector<std::string>& refs) const;

  l10n::Result<LockedWatch> PrepareWatch(const base::Context& ctx, std::int64_t key);
  l10n::Result<void> Replay(const base::Context& ctx, std::int64_t key, WatchEntry& entry);
  l10n::Result<void> Observe(Transaction& tx, std::int64_t key, WatchEntry& entry,
                             const uptime::Beat& beat);

  // The hour, day and server rollup writes of a check, prepared outside its transaction.
  RollupWrites PlanRollups(const uptime::Beat& beat);
  // Adds the check to its hour and day rows and its server rows, at the slots of its stored
  // millisecond.
  static l10n::Result<void> AddRollups(Transaction& tx, const RollupWrites& writes,
                                       const uptime::Beat& beat);
  static l10n::Result<void> AddServerRollups(Transaction& tx, const RollupWrites& writes,
                                             std::int64_t key, std::int64_t server,
                                             const uptime::Beat& beat);
  // The statement text cached under `key`, built on first use. Every connection keeps its own
  // prepared statement for the text, since a statement belongs to one connection.
  std::string StatementText(const std::string& key, const std::function<std::string()>& build);

  l10n::Result<std::map<uptime::TargetID, contract::Reference>> ReadReferences(
      const base::Context& ctx, std::string_view where);

  Database* database_;
  std::mutex mu_;  // guards statements_
  std::map<std::string, std::string, std::less<>> statements_;
  MonitorDictionary dictionary_;
  SettledCounts settled_;
  std::unique_ptr<WatchRegistry> watches_;
  std::optional<bodyfiles::Store> bodies_;
};

}  // namespace dravo::sqlite
