#pragma once

// What the monitoring room reads of the history beyond the schedule's own needs, and the upkeep
// the history subsystem does on it. The workspace database's monitoring store serves both.

#include <cstdint>
#include <optional>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "domain/uptime/beat.h"
#include "domain/uptime/history.h"
#include "domain/uptime/rollup.h"
#include "domain/uptime/target.h"
#include "l10n/error.h"

namespace dravo::uptime {

// A cursor is a check identifier: only its millisecond counts; 0 or below is no bound. Lists of
// checks are newest first.
class HistoryReads {
 public:
  virtual ~HistoryReads() = default;

  // Failed checks matching the filter, newest first, then by key, after the cursor.
  virtual l10n::Result<std::vector<Beat>> Find(const base::Context& ctx,
                                               const std::vector<TargetID>& targets,
                                               const BeatFilter& filter, const BeatCursor& before,
                                               int limit) = 0;
  // Hour rows, or day rows for the step "day", from the slot holding `from`, by target and slot.
  virtual l10n::Result<std::vector<Rollup>> Rollups(const base::Context& ctx,
                                                    const RollupQuery& query) = 0;
  // The target's checks before the cursor that saw a response-model change.
  virtual l10n::Result<std::vector<Beat>> Changed(const base::Context& ctx, const TargetID& target,
                                                  std::int64_t before, int limit) = 0;
  // The newest check with a model print and an exchange.
  virtual l10n::Result<std::optional<Beat>> LastShaped(const base::Context& ctx,
                                                       const TargetID& target) = 0;
};

class HistoryUpkeep {
 public:
  virtual ~HistoryUpkeep() = default;

  // What deleting the history before the cut-off would remove; deletes nothing.
  virtual l10n::Result<Pruned> PlanPrune(const base::Context& ctx, base::Time cutoff) = 0;
  // Deletes about `limit` of the checks before the cut-off (none for the zero time) in one
  // transaction; once they are done, the summaries and ended incidents before it; and legacy
  // checks over 30 days older than `now`.
  virtual l10n::Result<Pruned> PruneBatch(const base::Context& ctx, base::Time cutoff, int limit,
                                          base::Time now) = 0;
  virtual l10n::Result<uptime::HistorySize> HistorySize(const base::Context& ctx) = 0;
};

}  // namespace dravo::uptime
