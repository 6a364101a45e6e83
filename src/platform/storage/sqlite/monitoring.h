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
#include "domain/uptime/instability.h"
#include "domain/uptime/rollup.h"
#include "l10n/error.h"
#include "platform/storage/sqlite/monitoring_dictionary.h"

namespace dravo::sqlite {

class Database;
class Transaction;

// The identifier of a stored check shown to the user: its millisecond shifted left by 10 bits,
// or-ed with the low 10 bits of its monitor key. Targets whose keys agree in those bits share
// identifiers, so lookups go by target and identifier, and order by time and full key.
std::int64_t CheckID(std::int64_t at_ms, std::int64_t key);

// Kinds of interned texts.
inline constexpr int kTermServer = 1;
inline constexpr int kTermPrint = 2;

class MonitoringRepository {
 public:
  explicit MonitoringRepository(Database& database);
  MonitoringRepository(const MonitoringRepository&) = delete;
  MonitoringRepository& operator=(const MonitoringRepository&) = delete;
  ~MonitoringRepository();

  // Stores one finished check with its rollups, server rollups and instability window, all in
  // one transaction. The result carries the decided keep, the stored millisecond (later than
  // the beat's when the target already had a check then) and the check's identifier.
  l10n::Result<uptime::Beat> SaveBeat(const base::Context& ctx, const uptime::Beat& beat);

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

  l10n::Result<LockedWatch> PrepareWatch(const base::Context& ctx, std::int64_t key);
  l10n::Result<void> Replay(const base::Context& ctx, std::int64_t key, WatchEntry& entry);
  l10n::Result<void> Observe(Transaction& tx, std::int64_t key, WatchEntry& entry,
                             const uptime::Beat& beat);

  l10n::Result<void> AddRollups(Transaction& tx, const uptime::Beat& beat);
  l10n::Result<void> AddServerRollups(Transaction& tx, std::int64_t key, std::int64_t server,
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
  std::unique_ptr<WatchRegistry> watches_;
};

}  // namespace dravo::sqlite
