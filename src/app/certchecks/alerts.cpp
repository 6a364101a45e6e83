/*
 * Reads back the report stored for a certificate set and compares it with a newer one, building an
 * alert only when the comparison finds something worse.
 */
#include "app/certchecks/alerts.h"

#include "platform/certcheck/decline.h"

namespace dravo::app {

std::optional<certcheck::Report> PreviousReport(const base::Context& ctx,
                                                certcheck::Snapshots* runs,
                                                const certcheck::SetID& id) {
  if (runs == nullptr) return std::nullopt;
  auto snapshot = runs->Snapshot(ctx, id);
  // Staleness is tested before decoding, so a stale report never reaches DecodeReport.
  if (!snapshot || snapshot->Stale()) return std::nullopt;
  return certcheck::DecodeReport(snapshot->report);
}

std::optional<alert::Alert> WorseAlert(const workspace::Workspace& workspace,
                                       const certcheck::Report* previous,
                                       const certcheck::Report& current,
                                       const certcheck::SetID& id) {
  // A null `previous` goes straight to Compare, which decides what it means.
  certcheck::Decline decline = certcheck::Compare(id, previous, current);
  if (!decline.Worse()) return std::nullopt;
  alert::Alert alert;
  alert.kind = std::string(alert::kCertsWorse);
  alert.workspace = {.id = workspace.id, .name = workspace.name, .directory = workspace.directory};
  // Read before the move on the next line, which hands the decline's contents to the alert.
  alert.at = decline.checked_at;
  alert.certs = std::move(decline);
  return alert;
}

}  // namespace dravo::app
