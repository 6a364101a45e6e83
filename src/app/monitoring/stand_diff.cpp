// Comparing a stand's response model with its reference stand's: live from the schedule's
// entries while monitoring runs, otherwise from the stored models.

#include "app/monitoring/stand_diff.h"

#include <algorithm>
#include <map>

#include "app/monitoring/monitor_state.h"
#include "app/monitoring/monitoring_engine.h"
#include "app/monitoring/schedule.h"
#include "domain/contract/version.h"
#include "domain/uptime/errors.h"
#include "domain/uptime/repository.h"
#include "domain/uptime/stands_book.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::app {

// Decides from the given pair alone, with no storage or locks, so the live and the stored path
// share one set of rules. The order of the checks matters: each later one relies on what the
// earlier ones ruled out.
StandDiff StandDiffOf(const uptime::MonitorID& monitor, std::string_view environment,
                      const StandPair& pair) {
  StandDiff diff{.target = {.monitor = monitor, .environment = std::string(environment)}};
  if (environment.empty() || pair.lead.empty() || pair.entry == nullptr || pair.entry->IsChain()) {
    return diff;
  }
  diff.reference = pair.lead;
  // Comes before the models are looked at, so the lead stand is reported as the reference even
  // while it has no model.
  if (environment == pair.lead) {
    diff.state = std::string(kStandDiffReference);
    return diff;
  }
  // A formed model still does not count if it belongs to another request than the entry's current
  // one, for example after the URL was edited. Such a stand is shown as forming until a new model
  // exists.
  const auto usable = [&](const contract::Reference* model) {
    return model != nullptr && model->Formed() && CurrentReference(*model, *pair.entry);
  };
  if (!usable(pair.stand) || !usable(pair.lead_model)) {
    diff.state = std::string(kStandDiffForming);
    return diff;
  }
  auto [here, there] =
      contract::ComparableShapes(pair.stand->baseline, pair.stand->version,
                                 pair.lead_model->baseline, pair.lead_model->version);
  // The stand's shape goes first, which sets the direction: a field that only the stand returns is
  // listed as only-here.
  diff.fields = contract::DiffShapes(here, there);
  diff.state = std::string(diff.fields.empty() ? kStandDiffSame : kStandDiffDiffer);
  return diff;
}

// The caller must hold mu_, and the pair must not outlive the lock, because its pointers lead into
// entries_.
StandPair MonitorSchedule::PairLocked(const ScheduledTarget& entry) const {
  StandPair pair{.lead = entry.lead,
                 .entry = entry.entry ? &*entry.entry : nullptr,
                 .stand = &entry.reference,
                 .lead_model = nullptr};
  auto lead = entries_.find(
      uptime::Target{.monitor = entry.target.monitor, .environment = entry.lead}.ID());
  // With no entry for the lead stand the model stays null, which StandDiffOf reports as forming.
  if (lead != entries_.end()) pair.lead_model = &lead->second.reference;
  return pair;
}

StandDiff MonitorSchedule::StandDiff(const uptime::MonitorID& monitor,
                                     const std::string& environment) const {
  const uptime::Target target{.monitor = monitor, .environment = environment};
  std::lock_guard lock(mu_);
  auto it = entries_.find(target.ID());
  // The target's own fields are compared as well, so a match on the ID alone is not enough.
  if (it == entries_.end() || !it->second.entry || it->second.target.monitor != monitor ||
      it->second.target.environment != environment) {
    return {.target = target};
  }
  // Compared while the lock is held, since the pair points into the map.
  return StandDiffOf(monitor, environment, PairLocked(it->second));
}

l10n::Result<StandDiff> MonitoringEngine::StandDiff(const base::Context& ctx,
                                                    const uptime::MonitorID& monitor,
                                                    const std::string& environment) {
  // A running schedule answers alone; the stored models are read only when there is none.
  if (auto schedule = Current()) return schedule->StandDiff(monitor, environment);
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  const app::StandDiff none{.target = {.monitor = monitor, .environment = environment}};
  vault::Monitors& store = (*open)->Monitors();
  auto entry = store.Get(ctx, monitor);
  if (!entry) {
    // An unknown monitor is an empty answer, as in the live path, while other read errors go to
    // the caller.
    if (entry.error().Is(uptime::kNotFound)) return none;
    return std::unexpected(entry.error());
  }
  uptime::StandsBook book(store.Stands(ctx));
  const std::vector<uptime::PlannedTarget> targets = book.Targets(*entry, entry->folder);
  const bool planned = std::any_of(targets.begin(), targets.end(), [&](const auto& t) {
    return t.monitor == monitor && t.environment == environment;
  });
  // A stored model may exist for an environment the monitor is not planned on, so that case ends
  // here without a comparison.
  if (!planned || targets.empty()) return none;
  uptime::MonitorShapes* shapes = (*open)->Shapes();
  std::map<uptime::TargetID, contract::Reference> references;
  // Without a shapes store the map stays empty, and a stand other than the lead comes out as
  // forming.
  if (shapes != nullptr) {
    auto read = shapes->References(ctx);
    if (!read) return std::unexpected(read.error());
    references = std::move(*read);
  }
  // The pointers lead into references, which lives until the comparison below has returned.
  const auto model = [&](const std::string& env) -> const contract::Reference* {
    auto it = references.find(uptime::Target{.monitor = monitor, .environment = env}.ID());
    return it == references.end() ? nullptr : &it->second;
  };
  // The first planned target sets the lead stand, so the order of the stands decides the
  // reference.
  const std::string lead = targets.front().environment;
  return StandDiffOf(
      monitor, environment,
      {.lead = lead, .entry = &*entry, .stand = model(environment), .lead_model = model(lead)});
}

}  // namespace dravo::app
