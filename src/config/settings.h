#pragma once

// The user's settings, kept in settings.json in the per-user configuration folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "base/json.h"
#include "l10n/error.h"

namespace dravo::config {

using l10n::Error;
using l10n::Result;

using Appearance = std::string;  // "system", "dark" or "light"
using Consent = std::string;     // "unknown", "granted" or "denied"

inline constexpr std::int64_t kMaxInlineBody = 16 << 20;
inline constexpr std::int64_t kMaxRetentionDays = 3650;
inline constexpr std::int64_t kMaxStorageMB = 1 << 20;

struct Proxy {
  std::string listen_address = "127.0.0.1";
  std::int64_t port = 9090;
  bool auto_start = false;
  bool capture_websocket = true;
  std::int64_t max_inline_body = 262144;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("listenAddress", &Proxy::listen_address), Member("port", &Proxy::port),
                      Member("autoStart", &Proxy::auto_start),
                      Member("captureWebSocket", &Proxy::capture_websocket),
                      Member("maxInlineBody", &Proxy::max_inline_body)};
  }
  friend bool operator==(const Proxy&, const Proxy&) = default;
};

struct Traffic {
  std::int64_t retention_days = 14;
  std::int64_t max_storage_mb = 2048;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("retentionDays", &Traffic::retention_days),
                      Member("maxStorageMB", &Traffic::max_storage_mb)};
  }
  friend bool operator==(const Traffic&, const Traffic&) = default;
};

struct Updates {
  bool auto_check = true;
  bool auto_download = true;
  std::string channel = "stable";
  std::string skipped_version;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("autoCheck", &Updates::auto_check),
                      Member("autoDownload", &Updates::auto_download),
                      Member("channel", &Updates::channel),
                      Member("skippedVersion", &Updates::skipped_version, base::json::kOmitEmpty)};
  }
  friend bool operator==(const Updates&, const Updates&) = default;
};

struct Statistics {
  Consent consent = "unknown";
  std::string install_id;  // kept only while consent is "granted"

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("consent", &Statistics::consent),
                      Member("installId", &Statistics::install_id, base::json::kOmitEmpty)};
  }
  friend bool operator==(const Statistics&, const Statistics&) = default;
};

struct Config {
  std::int64_t version = 1;
  Appearance appearance = "system";
  std::string language = "ru";
  std::string log_level = "info";
  bool reopen_last_workspace = true;
  std::string workspaces_location;  // empty: the default location
  Proxy proxy;
  Traffic traffic;
  Updates updates;
  Statistics statistics;
  std::string last_launched_build;
  bool window_restore_state = true;

  // The first rule violated.
  Result<void> Validate() const;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("version", &Config::version),
                      Member("appearance", &Config::appearance),
                      Member("language", &Config::language),
                      Member("logLevel", &Config::log_level),
                      Member("reopenLastWorkspace", &Config::reopen_last_workspace),
                      Member("workspacesLocation", &Config::workspaces_location),
                      Member("proxy", &Config::proxy),
                      Member("traffic", &Config::traffic),
                      Member("updates", &Config::updates),
                      Member("statistics", &Config::statistics),
                      Member("lastLaunchedBuild", &Config::last_launched_build),
                      Member("windowRestoreState", &Config::window_restore_state)};
  }
  friend bool operator==(const Config&, const Config&) = default;
};

// Every default; also what a reset of the settings gives.
Config Default();

// What a load gives: a usable store (holding the defaults when the file was damaged) and an
// error. A damaged file gives both: the error is then a RecoveredError, or a localised error when
// the file couldn't be moved aside. Without a store the error is fatal.
template <class S>
struct Loaded {
  std::unique_ptr<S> store;
  std::optional<Error> error;
};

// The one owner of settings.json in the process.
class Store {
 public:
  static Loaded<Store> Load(const std::filesystem::path& path);

  Config Current() const;
  // Edits a copy; the result is normalised, validated, adopted and saved. A validation error
  // changes nothing; after a write error the new settings stay in force. The change runs under
  // the store's lock and must not call back into the store.
  Result<Config> Update(const std::function<void(Config&)>& change);
  // Whether the load created the file because there was none.
  bool Created() const;

 private:
  explicit Store(std::filesystem::path path) : path_(std::move(path)) {}
  Result<void> Save(const Config& config) const;

  mutable std::shared_mutex mutex_;
  std::filesystem::path path_;
  Config current_ = Default();
  bool created_ = false;
};

}  // namespace dravo::config
