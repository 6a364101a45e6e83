#pragma once

// The user's settings towards the front end: read, save and reset them, and push what follows
// from a change (proxy restart, traffic retention) into the running system.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "api/shell.h"
#include "base/json.h"
#include "config/settings.h"
#include "l10n/error.h"

namespace dravo::app {
class Runtime;
}

namespace dravo::api {

class Methods;

struct ProxyDTO {
  std::string listen_address;
  std::int64_t port = 0;
  bool auto_start = false;
  bool capture_websocket = false;
  std::int64_t max_inline_body = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("listenAddress", &ProxyDTO::listen_address),
                      Member("port", &ProxyDTO::port), Member("autoStart", &ProxyDTO::auto_start),
                      Member("captureWebSocket", &ProxyDTO::capture_websocket),
                      Member("maxInlineBody", &ProxyDTO::max_inline_body)};
  }
  friend bool operator==(const ProxyDTO&, const ProxyDTO&) = default;
};

struct TrafficDTO {
  std::int64_t retention_days = 0;  // 0: kept forever
  std::int64_t max_storage_mb = 0;  // 0: no limit

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("retentionDays", &TrafficDTO::retention_days),
                      Member("maxStorageMB", &TrafficDTO::max_storage_mb)};
  }
  friend bool operator==(const TrafficDTO&, const TrafficDTO&) = default;
};

struct UpdatesDTO {
  bool auto_check = false;
  bool auto_download = false;
  std::string channel;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("autoCheck", &UpdatesDTO::auto_check),
                      Member("autoDownload", &UpdatesDTO::auto_download),
                      Member("channel", &UpdatesDTO::channel)};
  }
  friend bool operator==(const UpdatesDTO&, const UpdatesDTO&) = default;
};

// The settings the front end sees; the version, the skipped update, the statistics consent and
// the last launched build stay inside.
struct SettingsDTO {
  std::string appearance;
  std::string language;
  std::string log_level;
  bool reopen_last_workspace = false;
  std::string workspaces_location;  // empty: the default folder
  ProxyDTO proxy;
  TrafficDTO traffic;
  UpdatesDTO updates;
  bool window_restore_state = false;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("appearance", &SettingsDTO::appearance),
                      Member("language", &SettingsDTO::language),
                      Member("logLevel", &SettingsDTO::log_level),
                      Member("reopenLastWorkspace", &SettingsDTO::reopen_last_workspace),
                      Member("workspacesLocation", &SettingsDTO::workspaces_location),
                      Member("proxy", &SettingsDTO::proxy),
                      Member("traffic", &SettingsDTO::traffic),
                      Member("updates", &SettingsDTO::updates),
                      Member("windowRestoreState", &SettingsDTO::window_restore_state)};
  }
  friend bool operator==(const SettingsDTO&, const SettingsDTO&) = default;
};

SettingsDTO ToSettingsDTO(const config::Config& settings);
// Writes what the front end may change into the record. The language is left alone: it changes
// only through the language service.
void ApplySettingsDTO(config::Config& settings, const SettingsDTO& dto);

class SettingsService {
 public:
  SettingsService(app::Runtime& runtime, Broadcaster& broadcast)
      : runtime_(runtime), broadcast_(broadcast) {}

  static constexpr const char* kName = "SettingsService";

  SettingsDTO Get() const;
  // On failure nothing is emitted and the settings in force are those of Get.
  l10n::Result<SettingsDTO> Save(const SettingsDTO& dto);
  // Back to the defaults, keeping the workspace location, the statistics consent with its
  // installation id, and the language.
  l10n::Result<SettingsDTO> Reset();

  void Bind(Methods& methods);

 private:
  l10n::Result<SettingsDTO> Change(const std::function<void(config::Config&)>& change);
  void ApplyProxy(const config::Config& settings);

  app::Runtime& runtime_;
  Broadcaster& broadcast_;
};

// Emits "settings:changed" with the settings in force.
void AnnounceSettings(Broadcaster& broadcast, const config::Config& settings);

}  // namespace dravo::api
