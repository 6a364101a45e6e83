#pragma once

// What the monitoring engine asks of the monitoring history and of the stored response models.
// The workspace database's monitoring store serves both.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "domain/contract/reference.h"
#include "domain/uptime/beat.h"
#include "domain/uptime/history.h"
#include "domain/uptime/instability.h"
#include "domain/uptime/target.h"
#include "l10n/error.h"

namespace dravo::uptime {

class Repository {
 public:
  virtual ~Repository() = default;

  // Stores one finished check; the result carries the settled keep, time and identifier.
  virtual l10n::Result<Beat> SaveBeat(const base::Context& ctx, const Beat& beat) = 0;
  virtual l10n::Result<std::map<TargetID, Beat>> Latest(const base::Context& ctx) = 0;
  // When the newest unbroken run of the target's checks of `status` began: the time of its first
  // check; zero when the target has no check of that status.
  virtual l10n::Result<base::Time> RunStart(const base::Context& ctx, const TargetID& target,
                                            const Status& status) = 0;
  // Drops the exchanges of ordinary checks older than the newest `keep`; gives their ids.
  virtual l10n::Result<std::vector<std::int64_t>> Trim(const base::Context& ctx,
                                                       const TargetID& target, int keep) = 0;
  virtual l10n::Result<void> OpenIncident(const base::Context& ctx, const Incident& incident) = 0;
  virtual l10n::Result<void> CloseIncident(const base::Context& ctx, const TargetID& target,
                                           base::Time at) = 0;
  virtual l10n::Result<std::map<TargetID, Incident>> OpenIncidents(const base::Context& ctx) = 0;
  // The target's open instability window, if any.
  virtual l10n::Result<std::optional<uptime::Instability>> Instability(const base::Context& ctx,
                                                                       const TargetID& target) = 0;

  // What the catalogue and the overview read and forget. A cursor is a check identifier (0 or
  // below: none); lists of checks are newest first.
  virtual l10n::Result<std::vector<Beat>> Recent(const base::Context& ctx, const TargetID& target,
                                                 std::int64_t before, int limit) = 0;
  virtual l10n::Result<std::map<TargetID, std::vector<Beat>>> RecentAll(const base::Context& ctx,
                                                                        int limit) = 0;
  // Slots of `step` from `since`; pending checks are left out.
  virtual l10n::Result<std::vector<Point>> Series(const base::Context& ctx, const TargetID& target,
                                                  base::Time since, Duration step) = 0;
  // Total milliseconds of the up and degraded checks since then.
  virtual l10n::Result<std::vector<double>> Durations(const base::Context& ctx,
                                                      const TargetID& target, base::Time since) = 0;
  // Targets with history or a response model, sorted.
  virtual l10n::Result<std::vector<TargetID>> Keys(const base::Context& ctx) = 0;
  virtual l10n::Result<std::vector<Incident>> Incidents(const base::Context& ctx,
                                                        const TargetID& target, int limit) = 0;
  // Counts from the start of the UTC hour holding `since`.
  virtual l10n::Result<std::map<TargetID, uptime::Summary>> Summaries(const base::Context& ctx,
                                                                      base::Time since) = 0;
  virtual l10n::Result<uptime::Summary> Summary(const base::Context& ctx, const TargetID& target,
                                                base::Time since) = 0;
  // Erases every trace of the target, its checks' exchanges included.
  virtual l10n::Result<void> Forget(const base::Context& ctx, const TargetID& target) = 0;
};

class MonitorShapes {
 public:
  virtual ~MonitorShapes() = default;

  // Writes the reference and marks the target's unaccepted changes accepted at `at`.
  virtual l10n::Result<void> AcceptReference(const base::Context& ctx, const TargetID& target,
                                             base::Time at,
                                             const contract::Reference& reference) = 0;
  virtual l10n::Result<std::map<TargetID, contract::Reference>> References(
      const base::Context& ctx) = 0;
  virtual l10n::Result<void> SaveReference(const base::Context& ctx, const TargetID& target,
                                           const contract::Reference& reference) = 0;
  virtual l10n::Result<void> SettleReferences(
      const base::Context& ctx, const std::map<TargetID, contract::Reference>& references) = 0;
  virtual l10n::Result<uptime::ShapeEvidence> ShapeEvidence(const base::Context& ctx,
                                                            const TargetID& target, int limit) = 0;
  virtual l10n::Result<std::map<TargetID, contract::Reference>> UnsettledReferences(
      const base::Context& ctx) = 0;
};

}  // namespace dravo::uptime
