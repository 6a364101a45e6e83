#pragma once

// The live state of one check target as the front end shows it, and the updates that carry
// states and freshly recorded checks to the listeners.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "domain/contract/reference.h"
#include "domain/uptime/beat.h"
#include "domain/uptime/instability.h"
#include "domain/uptime/verdict.h"
#include "l10n/phrase.h"
#include "platform/storage/vault/monitor_entry.h"

namespace dravo::app {

// "none", "changed", "forming" or "matches".
using ShapeState = std::string;

struct MonitorState {
  uptime::MonitorID id{};
  std::string environment{};  // the stand's; empty without stands
  bool stands_differ = false;
  bool scheduled = false;
  bool environment_missing = false;
  base::Time manual_at{};
  uptime::Status status{};
  base::Time since{};
  l10n::Phrase message{};
  bool checking = false;
  base::Time checked_at{};
  base::Time next_at{};  // zero when paused or without due time
  ShapeState shape{};
  std::optional<uptime::Instability> unstable{};  // while recent
  std::int64_t break_at = 0;                      // failed chain step of the last check
};

struct MonitoringUpdate {
  std::string workspace_id{};
  std::vector<uptime::Beat> beats{};
  std::vector<MonitorState> states{};
  std::vector<std::int64_t> dropped{};  // beats whose exchanges trimming dropped
  bool monitors_changed = false;
};

// One target of the schedule. Changed only under the schedule's mutex.
struct ScheduledTarget {
  std::optional<vault::MonitorEntry> entry{};  // none for a target known only from history
  uptime::Target target{};
  bool planned = false;
  bool missing = false;  // its environment is not among the workspace's
  base::Time manual_at{};
  uptime::Tracker tracker{};
  base::Time next{};
  bool running = false;
  base::Time checked_at{};
  l10n::Phrase failure{};  // of the last failing check
  std::string exchange{};  // of the first failing check of the current run
  contract::Reference reference{};
  bool reshaped = false;
  std::string lead{};  // environment of the monitor's first target
  int diff_fields = 0;
  std::optional<uptime::Instability> unstable{};
  std::int64_t break_at = 0;
};

// Windows that ended less than this long ago show on the state.
inline constexpr auto kRecentInstability = std::chrono::hours(1);

MonitorState StateOf(const ScheduledTarget& entry, base::Time now);
// Whether the reference was learned for the monitor's current request.
bool CurrentReference(const contract::Reference& reference, const vault::MonitorEntry& entry);

}  // namespace dravo::app
