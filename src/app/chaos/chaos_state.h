#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/time.h"
#include "domain/chaos/run.h"

namespace dravo::app {

// A live chaos run as the user sees it: of the traffic or of a mock server.
struct ChaosRunState {
  std::string seed;  // the run's code
  base::Time first_started_at{};
  base::Time started_at{};
  std::int64_t requests = 0;
  std::int64_t effects = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("seed", &ChaosRunState::seed),
                      Member("firstStartedAt", &ChaosRunState::first_started_at),
                      Member("startedAt", &ChaosRunState::started_at),
                      Member("requests", &ChaosRunState::requests),
                      Member("effects", &ChaosRunState::effects)};
  }
  friend bool operator==(const ChaosRunState&, const ChaosRunState&) = default;
};

// What chaos listeners are told when the chaos of the proxy changes.
struct ChaosState {
  bool enabled = false;
  std::string profile_id;  // empty while the active profile is not loaded
  std::string profile_name;
  std::optional<ChaosRunState> run;  // only while chaos is on
};

// One mock server's chaos as the state listing shows it.
struct MockServerChaosState {
  std::string profile_id;
  std::string profile_name;  // the profile's present name
  bool enabled = false;
  std::optional<ChaosRunState> run;  // only while its chaos is on
};

// One row of the run history list.
struct ChaosRunRecord {
  chaos::Run run;
  bool current = false;          // the live run of its source
  bool profile_deleted = false;  // its profile is no longer loaded
  bool source_deleted = false;   // its mock server no longer exists
};

// The chaos of the proxy changed.
struct ChaosChanged {
  const ChaosState& state;
};

}  // namespace dravo::app
