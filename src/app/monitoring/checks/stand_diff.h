#pragma once

// One stand's response model compared with the model of its monitor's reference stand, the
// monitor's first.

#include <string>
#include <string_view>
#include <vector>

#include "domain/contract/hosts.h"
#include "domain/contract/reference.h"
#include "domain/uptime/target.h"
#include "platform/storage/vault/monitor_entry.h"

namespace dravo::app {

using StandDiffState = std::string;
// Nothing to compare: an ordinary target, a chain monitor, or no stand of the monitor.
inline constexpr std::string_view kStandDiffNone = "none";
inline constexpr std::string_view kStandDiffReference = "reference";
// A model is not formed yet, or was formed for another method or URL.
inline constexpr std::string_view kStandDiffForming = "forming";
inline constexpr std::string_view kStandDiffSame = "same";
inline constexpr std::string_view kStandDiffDiffer = "differ";

struct StandDiff {
  uptime::Target target{};
  std::string reference{};  // environment of the reference stand; empty for "none"
  StandDiffState state{kStandDiffNone};
  std::vector<contract::HostDiff> fields{};  // "here" is this stand; empty unless "differ"
};

// Borrowed for one comparison; a missing model counts as never formed.
struct StandPair {
  std::string lead{};  // environment of the monitor's first target; empty without stands
  const vault::MonitorEntry* entry = nullptr;
  const contract::Reference* stand = nullptr;
  const contract::Reference* lead_model = nullptr;
};

StandDiff StandDiffOf(const uptime::MonitorID& monitor, std::string_view environment,
                      const StandPair& pair);

}  // namespace dravo::app
