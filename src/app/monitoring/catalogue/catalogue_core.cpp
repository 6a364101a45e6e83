// What the catalogue's parts share: the saving of monitor entries, the running schedule's reload
// of a monitor and the editor's records of changes.

#include "app/monitoring/catalogue/catalogue_core.h"

#include <utility>

#include "app/monitoring/catalogue/monitor_draft.h"
#include "base/strings.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::app {

// The result is empty when no editor callback is set or when it gives only blanks; RecordEditor
// then records nothing.
std::string CatalogueCore::EditorOf(const base::Context& ctx) const {
  return deps_.editor ? std::string(base::TrimSpace(deps_.editor(ctx))) : std::string();
}

void CatalogueCore::RecordEditor(const base::Context& ctx, std::string_view kind,
                                 const std::vector<std::string>& ids) {
  if (ids.empty() || !deps_.record_editor) return;
  const std::string editor = EditorOf(ctx);
  if (editor.empty()) return;
  // The change is already stored at this point, so a failed record is only logged and does not
  // turn the save into an error.
  if (auto recorded = deps_.record_editor(ctx, kind, ids, editor, deps_.now()); !recorded) {
    deps_.logger.Warn("record the editor of a change",
                      {{"kind", std::string(kind)}, {"error", recorded.error()}});
  }
}

// An entry without an id gets a new one before either kind of save. The editor is recorded only
// after success, under the id the store returned. The running schedule is not told, which is left
// to the caller.
l10n::Result<vault::MonitorEntry> CatalogueCore::StoreEntry(const base::Context& ctx,
                                                            MonitoringWorkspace& workspace,
                                                            std::string_view folder,
                                                            vault::MonitorEntry entry,
                                                            bool overwrite) {
  if (entry.id.empty()) entry.id = NewMonitorID();
  vault::Monitors& store = workspace.Monitors();
  auto saved = overwrite ? store.Overwrite(ctx, folder, entry) : store.Save(ctx, folder, entry);
  if (saved) RecordEditor(ctx, kEditedMonitor, {saved->id.String()});
  return saved;
}

l10n::Result<vault::MonitorEntry> CatalogueCore::SaveEntry(const base::Context& ctx,
                                                           std::string_view folder,
                                                           vault::MonitorEntry entry,
                                                           bool overwrite) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  auto saved = StoreEntry(ctx, **open, folder, std::move(entry), overwrite);
  // The id has to come from the saved entry: the passed one was moved away and may have had no id
  // until StoreEntry gave it one.
  if (saved) Update(saved->id);
  return saved;
}

// The callbacks hold this object and the workspace by reference, so the returned sources must not
// outlive either. Their save never asks to overwrite and does not touch the schedule, so whoever
// saves through them calls reload once afterwards.
MonitorSources CatalogueCore::SourcesOn(MonitoringWorkspace& workspace) {
  return MonitorSources{.workspace = workspace,
                        .save =
                            [this, &workspace](const base::Context& ctx, std::string_view folder,
                                               vault::MonitorEntry entry) {
                              return StoreEntry(ctx, workspace, folder, std::move(entry), false);
                            },
                        .reload = [this] { Reload(); }};
}

// Without a running schedule this does nothing, and the saved monitor simply stays in the store.
// The local shared pointer keeps the schedule alive during the call.
void CatalogueCore::Update(const uptime::MonitorID& id) {
  if (auto schedule = Current()) schedule->Update(id);
}

}  // namespace dravo::app
