#pragma once

// Chaos runs as recorded, and the interface of the run history.

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "domain/chaos/profile.h"
#include "domain/chaos/seed.h"
#include "l10n/error.h"

namespace dravo::chaos {

// "traffic" for the workspace's proxied traffic, or a mock server's ID.
using RunSource = std::string;
inline constexpr std::string_view kSourceTraffic = "traffic";

// A run is identified by its source and seed.
struct RunKey {
  RunSource source;
  Seed seed;

  friend bool operator==(const RunKey&, const RunKey&) = default;
  friend auto operator<=>(const RunKey&, const RunKey&) = default;
};

struct Run {
  RunSource source;
  std::string source_name;  // the mock server's name at the time; empty for traffic
  ProfileID profile_id;
  std::string profile_name;  // at the time
  Seed seed;
  base::Time first_started_at{};  // when this seed was first started for this source
  base::Time started_at{};        // when the run was last (re)started
  std::uint64_t requests = 0;     // requests a rule of the run covered
  std::uint64_t effects = 0;      // requests a plan was applied to

  RunKey Key() const { return RunKey{source, seed}; }

  friend bool operator==(const Run&, const Run&) = default;
};

// The store of runs.
class RunHistory {
 public:
  virtual ~RunHistory() = default;
  virtual l10n::Result<std::vector<Run>> RecentRuns(const base::Context& context) = 0;
  // Gives the run back as stored, with the first start that the store keeps.
  virtual l10n::Result<Run> RecordRun(const base::Context& context, const Run& run) = 0;
};

}  // namespace dravo::chaos
