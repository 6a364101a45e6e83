// Comparing a stand's response model with its reference stand's: live from the schedule's
// entries while monitoring runs, otherwise from the stored models.

#include "app/monitoring/checks/stand_diff.h"

#include <algorithm>
#include <map>

#include "app/monitoring/checks/monitor_state.h"
#include "app/monitoring/checks/schedule.h"
#include "domain/contract/version.h"
#include "domain/uptime/errors.h"
#include "domain/uptime/repository.h"
#include "domain/uptime/stands_book.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::app {

// The first condition that holds decides the state, in the order none, reference, forming, then
// same or differ. The reference stand is therefore told as such even before its own model has
// formed.
StandDiff StandDiffOf(const uptime::MonitorID& monitor, std::string_view environment,
                      const StandPair& pair) {
  StandDiff diff{.target = {.monitor = monitor, .environment = std::string(environment)}};
  // Returning here leaves `state` at its default of none and `reference` empty.
  if (environment.empty() || pair.lead.empty() || pair.entry == nullptr || pair.entry->IsChain()) {
    return diff;
  }
  diff.reference = pair.lead;
  if (environment == pair.lead) {
    diff.state = std::string(kStandDiffReference);
    return diff;
  }
  // Both models are held to the same entry, so one formed for another method or URL gives forming
  // and not a list of false differences.
  const auto usable = [&](const contract::Reference* model) {
    return model != nullptr && model->Formed() && CurrentReference(*model, *pair.entry);
  };
  if (!usable(pair.stand) || !usable(pair.lead_model)) {
    diff.state = std::string(kStandDiffForming);
    return diff;
  }
  // Each baseline goes in with its version, and the diff runs on the pair returned, not on the
  // stored shapes. This stand is passed first, which makes it the "here" side.
  auto [here, there] =
      contract::ComparableShapes(pair.stand->baseline, pair.stand->version,
                                 pair.lead_model->baseline, pair.lead_model->version);
  diff.fields = contract::DiffShapes(here, there);
  diff.state = std::string(diff.fields.empty() ? kStandDiffSame : kStandDiffDiffer);
  return diff;
}

// The pair points into `entries_`, so the caller holds `mu_` from before this call until it is
// done with the pair.
StandPair MonitorSchedule::PairLocked(const ScheduledTarget& entry) const {
  StandPair pair{.lead = entry.lead,
                 .entry = entry.entry ? &*entry.entry : nullptr,
                 .stand = &entry.reference,
                 .lead_model = nullptr};
  auto lead = entries_.find(
      uptime::Target{.monitor = entry.target.monitor, .environment = entry.lead}.ID());
  if (lead != entries_.end()) pair.lead_model = &lead->second.reference;
  return pair;
}

StandDiff MonitorSchedule::StandDiff(const uptime::MonitorID& monitor,
                                     const std::string& environment) const {
  const uptime::Target target{.monitor = monitor, .environment = environment};
  std::lock_guard lock(mu_);
  auto it = entries_.find(target.ID());
  // The lookup is by the joined id, so the entry's own monitor and environment must match as well;
  // otherwise the answer is none.
  if (it == entries_.end() || !it->second.entry || it->second.target.monitor != monitor ||
      it->second.target.environment != environment) {
    return {.target = target};
  }
  return StandDiffOf(monitor, environment, PairLocked(it->second));
}

}  // namespace dravo::app
