#pragma once

// The user's definition of one thing watched over time: how often it is checked, how many
// failures are tolerated, what counts as slow, and the conditions a response must meet.

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "domain/traffic/term.h"
#include "domain/uptime/assertion.h"
#include "l10n/error.h"

namespace dravo::uptime {

using MonitorID = traffic::Term<struct MonitorIDTag>;

// The state of a monitor target, and of one stored check.
using Status = std::string;
inline constexpr std::string_view kStatusUp = "up";
inline constexpr std::string_view kStatusDegraded = "degraded";
inline constexpr std::string_view kStatusDown = "down";
inline constexpr std::string_view kStatusPending = "pending";  // failed, retries still to come
inline constexpr std::string_view kStatusUnknown = "unknown";  // no result yet
inline constexpr std::string_view kStatusPaused = "paused";
inline constexpr std::string_view kStatusUnstable = "unstable";  // only where stands are compared

// "down" or "pending".
bool Failed(std::string_view status);

inline constexpr int kMinIntervalSeconds = 20;
inline constexpr int kMaxIntervalSeconds = 86400;
inline constexpr int kDefaultIntervalSeconds = 60;
inline constexpr int kDefaultRetryIntervalSeconds = 20;
inline constexpr int kMaxRetries = 10;
inline constexpr int kMaxSlowMs = 600000;
inline constexpr int kMaxCertificateDays = 365;
inline constexpr std::size_t kMaxNameLength = 120;  // code points

struct Monitor {
  MonitorID id;
  std::string name;
  std::string environment_id;  // empty: no environment
  int interval_seconds = 0;
  int retries = 0;
  int retry_interval_seconds = 0;
  int slow_ms = 0;           // 0: off
  int certificate_days = 0;  // 0: off
  bool ignore_shape = false;
  std::vector<Assertion> assertions;
  bool paused = false;

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("id", &Monitor::id),
                      Member("name", &Monitor::name),
                      Member("environmentId", &Monitor::environment_id, kOmitEmpty),
                      Member("intervalSeconds", &Monitor::interval_seconds),
                      Member("retries", &Monitor::retries),
                      Member("retryIntervalSeconds", &Monitor::retry_interval_seconds),
                      Member("slowMs", &Monitor::slow_ms, kOmitEmpty),
                      Member("certificateDays", &Monitor::certificate_days, kOmitEmpty),
                      Member("ignoreShape", &Monitor::ignore_shape, kOmitEmpty),
                      Member("assertions", &Monitor::assertions),
                      Member("paused", &Monitor::paused, kOmitEmpty)};
  }
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// The name trimmed, every number brought into its range (unset intervals take their defaults),
// each assertion normalised.
Monitor Normalize(Monitor monitor);

// The first problem of a normalised monitor: its name, then its assertions in order.
l10n::Result<void> Validate(const Monitor& monitor);

l10n::Result<void> ValidateName(std::string_view name);
l10n::Result<void> ValidateFolderName(std::string_view name);

// Seconds to the next check after a result with this status.
int NextDelaySeconds(const Monitor& monitor, std::string_view status);

}  // namespace dravo::uptime
