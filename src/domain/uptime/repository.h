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
