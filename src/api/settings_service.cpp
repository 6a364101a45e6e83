/*
 * Translates between the stored configuration and the front end's view of it, and carries each
 * change into the running system. Save and Reset differ only in the edit they pass to Change,
 * which updates the store, announces the result, moves the proxy and then applies traffic
 * retention. Nothing after the store update can turn a stored change into a failure. Bind exposes
 * the three calls by name to the front end.
 */
#include "api/settings_service.h"

#include "api/methods.h"
#include "app/proxy_controller.h"
#include "app/runtime.h"

namespace dravo::api {

SettingsDTO ToSettingsDTO(const config::Config& settings) {
  return SettingsDTO{
      .appearance = settings.appearance,
      .language = settings.language,
      .log_level = settings.log_level,
      .reopen_last_workspace = settings.reopen_last_workspace,
      .workspaces_location = settings.workspaces_location,
      .proxy = {.listen_address = settings.proxy.listen_address,
                .port = settings.proxy.port,
                .auto_start = settings.proxy.auto_start,
                .capture_websocket = settings.proxy.capture_websocket,
                .max_inline_body = settings.proxy.max_inline_body},
      .traffic = {.retention_days = settings.traffic.retention_days,
                  .max_storage_mb = settings.traffic.max_storage_mb},
      .updates = {.auto_check = settings.updates.auto_check,
                  .auto_download = settings.updates.auto_download,
                  .channel = settings.updates.channel},
      .window_restore_state = settings.window_restore_state,
  };
}

// Edits the record in place, so whatever the DTO does not carry, such as the skipped version or
// the statistics consent, keeps its stored value. A new setting has to be added both here and in
// ToSettingsDTO, or it is shown but never saved.
void ApplySettingsDTO(config::Config& settings, const SettingsDTO& dto) {
  settings.appearance = dto.appearance;
  settings.log_level = dto.log_level;
  settings.reopen_last_workspace = dto.reopen_last_workspace;
  settings.workspaces_location = dto.workspaces_location;
  settings.proxy.listen_address = dto.proxy.listen_address;
  settings.proxy.port = dto.proxy.port;
  settings.proxy.auto_start = dto.proxy.auto_start;
  settings.proxy.capture_websocket = dto.proxy.capture_websocket;
  settings.proxy.max_inline_body = dto.proxy.max_inline_body;
  settings.traffic.retention_days = dto.traffic.retention_days;
  settings.traffic.max_storage_mb = dto.traffic.max_storage_mb;
  settings.updates.auto_check = dto.updates.auto_check;
  settings.updates.auto_download = dto.updates.auto_download;
  settings.updates.channel = dto.updates.channel;
  settings.window_restore_state = dto.window_restore_state;
}

void AnnounceSettings(Broadcaster& broadcast, const config::Config& settings) {
  EmitValue(broadcast, "settings:changed", ToSettingsDTO(settings));
}

SettingsDTO SettingsService::Get() const { return ToSettingsDTO(runtime_.Config().Current()); }

l10n::Result<SettingsDTO> SettingsService::Save(const SettingsDTO& dto) {
  return Change([&](config::Config& settings) { ApplySettingsDTO(settings, dto); });
}

l10n::Result<SettingsDTO> SettingsService::Reset() {
  return Change([](config::Config& settings) {
    config::Config fresh = config::Default();
    // The three kept values must leave the old record before the assignment below overwrites it.
    fresh.workspaces_location = std::move(settings.workspaces_location);
    fresh.statistics = std::move(settings.statistics);
    fresh.language = std::move(settings.language);
    settings = std::move(fresh);
  });
}

l10n::Result<SettingsDTO> SettingsService::Change(
    const std::function<void(config::Config&)>& change) {
  auto updated = runtime_.Config().Update(change);
  // A refused update ends here, before any event goes out or the proxy is touched.
  if (!updated) return std::unexpected(updated.error());
  // Announced before the proxy is touched, so listeners get "settings:changed" ahead of
  // "proxy:state-changed".
  AnnounceSettings(broadcast_, *updated);
  ApplyProxy(*updated);
  // New retention limits take effect at once; the nudge never blocks.
  if (runtime_.Session()) runtime_.ApplyRetention();
  // Answers from the stored record, not from the caller's DTO, so a language the caller tried to
  // change comes back unchanged.
  return ToSettingsDTO(*updated);
}

void SettingsService::ApplyProxy(const config::Config& settings) {
  auto& proxy = runtime_.Proxy();
  // The settings are already stored by now, so a proxy that cannot follow them is logged and the
  // save still succeeds.
  if (auto applied = proxy.ApplySettings(settings.proxy); !applied) {
    runtime_.Logger().Error("apply proxy settings", {{"error", applied.error()}});
  }
  // Sent after a failure too, so the front end learns the state the proxy is really in.
  EmitValue(broadcast_, "proxy:state-changed", proxy.State());
}

void SettingsService::Bind(Methods& methods) {
  // Get cannot fail and returns a bare DTO; the explicit return type wraps it in a Result like
  // those of the other two calls.
  methods.Bind(kName, "Get",
               [this](const base::Context&) -> l10n::Result<SettingsDTO> { return Get(); });
  methods.Bind(kName, "Save", [this](const base::Context&, SettingsDTO dto) { return Save(dto); });
  methods.Bind(kName, "Reset", [this](const base::Context&) { return Reset(); });
}

}  // namespace dravo::api
