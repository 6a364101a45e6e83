#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/time.h"
#include "domain/chaos/run.h"

namespace dravo::app {

// A live chaos run as the user sees it.
struct ChaosRunState {
  std::string seed;  // the run's code
  base::Time first_started_at{};
  base::Time started_at{};
  std::uint64_t requests = 0;
  std::uint64_t effects = 0;

  friend bool operator==(const ChaosRunState&, const ChaosRunState&) = default;
};

// What chaos listeners are told when the chaos of the proxy changes.
struct ChaosState {
  bool enabled = false;
  std::string profile_id;  // empty while the active profile is not loaded
  std::string profile_name;
  std::optional<ChaosRunState> run;  // only while chaos is on
};

// One row of the run history list.
struct ChaosRunRecord {
  chaos::Run run;
  bool current = false;          // the live run of its source
  bool profile_deleted = false;  // its profile is no longer loaded
  bool source_deleted = false;   // its mock server no longer exists
};

}  // namespace dravo::app
