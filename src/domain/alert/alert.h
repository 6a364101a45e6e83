#pragma once

// The message a background check sends the user when something got worse or better: a monitor
// went down, came back up or became unstable, or a scheduled certificate check found new
// problems. The desktop notifier turns it into a system notification that opens the monitor or
// the certificate set.

#include <cstdint>
#include <functional>
#include <string>

#include "base/time.h"
#include "domain/certcheck/decline.h"
#include "domain/uptime/observation.h"
#include "domain/uptime/target.h"
#include "l10n/phrase.h"

namespace dravo::alert {

using Kind = std::string;
inline constexpr std::string_view kMonitorDown = "monitor.down";
inline constexpr std::string_view kMonitorUp = "monitor.up";
inline constexpr std::string_view kMonitorUnstable = "monitor.unstable";
inline constexpr std::string_view kCertsWorse = "certs.worse";

struct Workspace {
  std::string id{};
  std::string name{};
  std::string directory{};
};

struct Monitor {
  uptime::MonitorID id{};
  std::string name{};
  std::string environment{};  // the stand's environment; empty without stands
  std::string stand{};        // its display name

  uptime::Target Target() const { return {.monitor = id, .environment = environment}; }
};

// The chain step at which a chain monitor broke; {0, ""} otherwise.
struct Step {
  std::int64_t index = 0;
  std::string name{};
};

struct Alert {
  Kind kind{};
  alert::Workspace workspace{};
  base::Time at{};
  alert::Monitor monitor{};
  l10n::Phrase reason{};
  alert::Step step{};
  uptime::Duration downtime{};
  std::int64_t failures = 0;  // in the instability window
  std::int64_t checks = 0;
  std::string unreached{};     // the host whose connection failed
  certcheck::Decline certs{};  // kCertsWorse only

  bool ChainStep() const { return step.index > 0; }
};

// Where alerts go; it returns at once.
using Notifier = std::function<void(const Alert&)>;

}  // namespace dravo::alert
