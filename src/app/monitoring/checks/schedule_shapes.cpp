// Response models: learning and comparing a target's JSON responses, accepting a change, and
// comparing each stand's model with the lead stand's.

#include <algorithm>

#include "app/monitoring/checks/monitoring_errors.h"
#include "app/monitoring/checks/schedule.h"
#include "app/monitoring/checks/shape_paths.h"
#include "domain/contract/version.h"
#include "domain/traffic/repository.h"
#include "domain/traffic/vocabulary.h"
#include "domain/uptime/errors.h"
#include "domain/uptime/repository.h"

namespace dravo::app {
namespace {

std::vector<std::string> TypeNames(contract::Types types) {
  std::vector<std::string> names;
  for (std::string_view name : types.Names()) names.emplace_back(name);
  return names;
}

}  // namespace

// total counts all changes, while paths stops at kMaxShapePaths, so the difference tells how many
// were left out.
uptime::BeatShape BeatShapeOf(const std::vector<contract::Change>& changes) {
  uptime::BeatShape shape;
  if (changes.empty()) return shape;
  shape.total = static_cast<int>(changes.size());
  for (std::size_t i = 0; i < changes.size() && i < uptime::kMaxShapePaths; ++i) {
    shape.paths.push_back({.path = changes[i].path,
                           .kind = changes[i].kind,
                           .was = TypeNames(changes[i].was),
                           .now = TypeNames(changes[i].now)});
  }
  return shape;
}

// Learns from the response and reports how it departs from the model. shapes_mu_ is held from
// reading the reference to writing it back, so that another check or an acceptance cannot
// overwrite this update. It is taken before mu_, as in AcceptShape; the opposite order could
// deadlock.
MonitorSchedule::ShapeOutcome MonitorSchedule::CompareShape(const Observed& observed,
                                                            const CheckJob& job,
                                                            const uptime::Verdict& verdict) {
  ShapeOutcome out;
  // Other verdicts teach nothing, so the body of an error response does not enter the model.
  if (verdict.status != uptime::kStatusUp && verdict.status != uptime::kStatusDegraded) return out;
  if (job.monitor.IsChain() || !observed.exchange || !observed.exchange->response) return out;
  const traffic::Response& response = *observed.exchange->response;
  // Only a complete JSON body held inline can be parsed; a cut one would look like missing fields.
  if (response.truncated || response.body.media_type.kind != traffic::kKindJSON ||
      response.body.storage != traffic::kStorageInline || response.body.inline_bytes.empty()) {
    return out;
  }
  auto shape = contract::Parse(response.body.inline_bytes);
  if (!shape) return out;

  std::vector<uptime::TargetID> moved;
  {
    std::lock_guard shapes(shapes_mu_);
    contract::Reference reference;
    {
      std::lock_guard lock(mu_);
      auto it = entries_.find(job.id);
      if (it == entries_.end() || !it->second.entry) return out;
      reference = it->second.reference;
    }
    bool reset = false;
    // A reference that no longer matches the monitor's request is replaced by an empty one for the
    // current method and URL. reset then forces the save and the stand comparison even if Observe
    // reports no change.
    if (!CurrentReference(reference, job.monitor)) {
      reference = contract::Reference::For(job.monitor.request.method, job.monitor.request.url);
      reset = true;
    }
    auto [next, seen] = reference.Observe(*shape, observed.observation.at, !job.monitor.paused);
    out.changes = std::move(seen.changes);
    out.keep = seen.keep;
    if (seen.changed || reset) {
      if (uptime::MonitorShapes* store = deps_.session->Shapes()) {
        if (auto saved = store->SaveReference(base::Context::Background(), job.id, next); !saved) {
          deps_.logger.Warn("write monitor response shape", {{"error", saved.error()}});
          out.keep = false;
        }
      }
    }
    {
      std::lock_guard lock(mu_);
      // Looked up again because mu_ was released during the save and the entry may be gone.
      if (auto it = entries_.find(job.id); it != entries_.end() && it->second.entry) {
        it->second.reference = next;
        it->second.reshaped = !out.changes.empty();
        // Other targets of the monitor can move too, since a new lead model changes what each
        // stand is compared with.
        if (seen.changed || reset) moved = CompareStandsLocked(&job.target.monitor);
      }
    }
    // The checked target is skipped because Announce publishes its state once the check is
    // recorded.
    PublishStands(moved, job.id);
  }
  // Taken from this response, not from the model. It stays 0 on the early returns above.
  out.print = contract::Fingerprint(*shape);
  return out;
}

void MonitorSchedule::PublishStands(const std::vector<uptime::TargetID>& ids,
                                    const uptime::TargetID& skip) {
  MonitoringUpdate update{.workspace_id = workspace_};
  for (const uptime::TargetID& id : ids) {
    if (id != skip) update.states.push_back(State(id));
  }
  if (!update.states.empty()) deps_.publish(update);
}

// Needs mu_ held, as it updates diff_fields in the entries. A null `only` compares all monitors.
// The result lists targets whose number of differing fields changed: going from 2 to 3 reports the
// target, staying at 2 does not, even if the fields are others.
std::vector<uptime::TargetID> MonitorSchedule::CompareStandsLocked(const uptime::MonitorID* only) {
  std::vector<uptime::TargetID> moved;
  for (auto& [id, entry] : entries_) {
    if (!entry.entry) continue;
    if (only && entry.target.monitor != *only) continue;
    const int count = static_cast<int>(
        StandDiffOf(entry.target.monitor, entry.target.environment, PairLocked(entry))
            .fields.size());
    if (count != entry.diff_fields) {
      entry.diff_fields = count;
      moved.push_back(id);
    }
  }
  return moved;
}

// Rebuilds a mixed reference from accepted changes and the kept exchanges. It fails only when the
// evidence cannot be read; a reference that is not mixed, or whose evidence is truncated, comes
// back as it was.
l10n::Result<contract::Reference> MonitorSchedule::NarrowShape(
    const uptime::TargetID& id, const contract::Reference& reference) {
  const base::Context ctx = base::Context::Background();
  if (!reference.Mixed()) return reference;
  auto evidence = deps_.session->Shapes()->ShapeEvidence(ctx, id, kKeptExchanges);
  if (!evidence) return std::unexpected(evidence.error());
  // An accepted change whose paths were not all stored could be undone by narrowing.
  if (evidence->truncated) return reference;
  std::vector<contract::Shape> shapes;
  traffic::Repository* exchanges = deps_.session->CheckExchanges();
  for (const std::string& exchange : evidence->exchanges) {
    if (!exchanges) break;
    auto detail = exchanges->Get(ctx, traffic::ID(exchange));
    // An exchange that is gone, cut or not JSON is passed over, so narrowing works with the
    // samples that remain.
    if (!detail || detail->response_kind != traffic::kKindJSON || detail->response_truncated ||
        detail->response_body.empty()) {
      continue;
    }
    if (auto shape = contract::Parse(detail->response_body)) shapes.push_back(std::move(*shape));
  }
  return reference.Narrow(evidence->accepted, shapes);
}

// Saves all results in one call and changes the caller's table only after that succeeds, so memory
// does not run ahead of the store. A reference whose evidence could not be read is left out and
// keeps its stored form. Those NarrowShape returned unchanged are saved with the others.
void MonitorSchedule::SettleShapes(std::map<uptime::TargetID, contract::Reference>& references) {
  uptime::MonitorShapes* store = deps_.session->Shapes();
  const base::Context ctx = base::Context::Background();
  auto unsettled = store->UnsettledReferences(ctx);
  if (!unsettled) {
    deps_.logger.Warn("read monitor response shapes to settle", {{"error", unsettled.error()}});
    return;
  }
  std::map<uptime::TargetID, contract::Reference> settled;
  for (const auto& [id, reference] : *unsettled) {
    auto narrowed = NarrowShape(id, reference);
    if (!narrowed) {
      deps_.logger.Warn("read monitor response samples", {{"error", narrowed.error()}});
      continue;
    }
    settled.emplace(id, std::move(*narrowed));
  }
  if (settled.empty()) return;
  if (auto saved = store->SettleReferences(ctx, settled); !saved) {
    deps_.logger.Warn("write settled monitor response shapes", {{"error", saved.error()}});
    return;
  }
  for (auto& [id, reference] : settled) references[id] = std::move(reference);
}

// Stores the accepted model before the entry takes it, so a failed save leaves the pending change
// in place to be accepted again. shapes_mu_ is held throughout, which keeps a running check from
// learning a different model in between.
l10n::Result<void> MonitorSchedule::AcceptShape(const base::Context& ctx,
                                                const uptime::TargetID& id) {
  std::vector<uptime::TargetID> moved;
  std::lock_guard shapes(shapes_mu_);
  contract::Reference reference;
  vault::MonitorEntry monitor;
  {
    std::lock_guard lock(mu_);
    auto it = entries_.find(id);
    if (it == entries_.end() || !it->second.entry) return std::unexpected(uptime::kNotFound);
    reference = it->second.reference;
    monitor = *it->second.entry;
  }
  // A change pending against an older request of the monitor cannot be accepted.
  if (!CurrentReference(reference, monitor)) return std::unexpected(kNothingToAccept);
  auto [accepted, ok] = reference.Accept();
  if (!ok) return std::unexpected(kNothingToAccept);
  if (uptime::MonitorShapes* store = deps_.session->Shapes()) {
    if (auto saved = store->AcceptReference(ctx, id, deps_.now(), accepted); !saved) {
      return std::unexpected(saved.error());
    }
  }
  {
    std::lock_guard lock(mu_);
    // The target may have been removed during the save; the entry is then left alone.
    if (auto it = entries_.find(id); it != entries_.end() && it->second.entry) {
      it->second.reference = accepted;
      it->second.reshaped = false;
      moved = CompareStandsLocked(&monitor.id);
    }
  }
  // Published even when no field count moved, because the pending change is gone. PublishStands
  // therefore skips this id and sends just the other targets that moved.
  deps_.publish(MonitoringUpdate{.workspace_id = workspace_, .states = {State(id)}});
  PublishStands(moved, id);
  return {};
}

}  // namespace dravo::app
