// Bulk folder settings: the spread of the check settings over a folder's monitors, one patch
// applied to all of them, refused when any changed since the editor read them, and pausing.

#include "app/monitoring/catalogue/folder_settings.h"

#include <openssl/evp.h>

#include <algorithm>

#include "app/monitoring/catalogue/monitor_settings.h"
#include "app/monitoring/checks/monitoring_checks.h"
#include "app/shared/errors.h"
#include "domain/uptime/errors.h"
#include "domain/uptime/node.h"
#include "platform/storage/vault/errors.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::app {
namespace {

struct Scope {
  std::vector<vault::MonitorEntry> monitors;
  int inner = 0;
};

l10n::Result<Scope> FolderEntries(const base::Context& ctx, vault::Monitors& store,
                                  std::string_view folder, bool nested) {
  auto catalogue = store.Catalog(ctx);
  if (!catalogue) return std::unexpected(catalogue.error());
  if (!folder.empty() && !uptime::HasFolder(catalogue->tree, folder)) {
    return std::unexpected(uptime::kFolderNotFound);
  }
  Scope scope;
  const std::string prefix = std::string(folder) + "/";
  for (vault::MonitorEntry& entry : catalogue->entries) {
    if (entry.folder == folder) {
      scope.monitors.push_back(std::move(entry));
    } else if (folder.empty() || entry.folder.starts_with(prefix)) {
      ++scope.inner;
      if (nested) scope.monitors.push_back(std::move(entry));
    }
  }
  return scope;
}

// What a bulk change can change; anything else of a monitor is not its business.
bool SettingsDiffer(const vault::MonitorEntry& a, const vault::MonitorEntry& b) {
  return a.interval_seconds != b.interval_seconds || a.retries != b.retries ||
         a.retry_interval_seconds != b.retry_interval_seconds || a.slow_ms != b.slow_ms ||
         a.certificate_days != b.certificate_days || a.environment_id != b.environment_id ||
         a.ignore_shape != b.ignore_shape;
}

}  // namespace

std::string FolderRevision(const std::vector<vault::MonitorEntry>& monitors) {
  std::vector<std::string> lines;
  lines.reserve(monitors.size());
  for (const vault::MonitorEntry& entry : monitors) {
    lines.push_back(entry.id.String() + " " + entry.revision + "\n");
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

l10n::Result<app::FolderSettings> MonitorSettings::FolderSettings(const base::Context& ctx,
                                                                  std::string_view folder,
                                                                  bool nested) {
  auto open = core_.OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  auto scope = FolderEntries(ctx, (*open)->Monitors(), folder, nested);
  if (!scope) return std::unexpected(scope.error());
  if (scope->monitors.empty() && scope->inner == 0) return std::unexpected(kFolderEmpty);
  app::FolderSettings view{.folder = std::string(folder), .nested = nested};
  view.monitors = static_cast<int>(scope->monitors.size());
  view.inner = scope->inner;
  for (const vault::MonitorEntry& entry : scope->monitors) {
    ++(entry.IsChain() ? view.chains : view.requests);
    view.spread.Add(entry, entry.IsChain());
  }
  view.revision = FolderRevision(scope->monitors);
  return view;
}

l10n::Result<FolderUpdate> MonitorSettings::UpdateFolder(const base::Context& ctx,
                                                         std::string_view folder, bool nested,
                                                         std::string_view revision, bool overwrite,
                                                         const uptime::Patch& patch) {
  auto open = core_.OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  vault::Monitors& store = (*open)->Monitors();
  auto scope = FolderEntries(ctx, store, folder, nested);
  if (!scope) return std::unexpected(scope.error());
  if (scope->monitors.empty()) return std::unexpected(kFolderEmpty);
  if (!overwrite && revision != FolderRevision(scope->monitors)) {
    return std::unexpected(kMonitorFolderChanged);
  }
  FolderUpdate update{.monitors = static_cast<int>(scope->monitors.size())};
  for (uptime::Field& field : patch.Touched()) update.fields.push_back({.field = std::move(field)});
  std::vector<vault::MonitorEntry> changed;
  for (const vault::MonitorEntry& entry : scope->monitors) {
    const bool chain = entry.IsChain();
    vault::MonitorEntry patched = entry;
    static_cast<uptime::Monitor&>(patched) = patch.Apply(entry, chain);
    for (FieldUpdate& field : update.fields) {
      ++(uptime::AppliesTo(field.field, chain) ? field.applied : field.skipped);
    }
    if (SettingsDiffer(vault::Normalize(entry), vault::Normalize(patched))) {
      changed.push_back(std::move(patched));
    }
  }
  if (changed.empty()) return update;
  if (auto saved = store.SaveAll(ctx, changed); !saved) {
    if (saved.error().Is(vault::kMonitorChanged)) return std::unexpected(kMonitorFolderChanged);
    return std::unexpected(saved.error());
  }
  std::vector<std::string> ids;
  for (const vault::MonitorEntry& entry : changed) ids.push_back(entry.id.String());
  core_.RecordEditor(ctx, "monitor", ids);
  core_.Reload();
  update.changed = static_cast<int>(changed.size());
  return update;
}

l10n::Result<void> MonitorSettings::SetPaused(const base::Context& ctx,
                                              const std::vector<uptime::MonitorID>& ids,
                                              bool paused) {
  auto open = core_.OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  vault::Monitors& store = (*open)->Monitors();
  for (const uptime::MonitorID& id : ids) {
    auto entry = store.Get(ctx, id);
    if (!entry) return std::unexpected(entry.error());
    if (entry->paused == paused) continue;
    entry->paused = paused;
    // Stopped midway, the monitors changed so far stay changed; the file watcher reloads.
    if (auto saved = store.Save(ctx, entry->folder, *entry); !saved) {
      return std::unexpected(saved.error());
    }
    core_.RecordEditor(ctx, "monitor", {id.String()});
  }
  core_.Reload();
  return {};
}

}  // namespace dravo::app
