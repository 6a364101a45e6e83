#pragma once

// Targets: a monitor checked on its own, or once per stand (an environment listed by its
// folder). Each target keeps its own schedule, retry state and history under its id.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "domain/traffic/term.h"
#include "domain/uptime/monitor.h"
#include "l10n/error.h"

namespace dravo::uptime {

// "monitor" for an ordinary target, "monitor~environment" for a stand target.
using TargetID = traffic::Term<struct TargetIDTag>;

inline constexpr int kMaxStands = 5;
inline constexpr int kStandsFileVersion = 1;
inline constexpr char kTargetSeparator = '~';

struct Stand {
  std::string environment_id;
  bool scheduled = false;  // false: checked only by hand

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("environmentId", &Stand::environment_id),
                      Member("scheduled", &Stand::scheduled)};
  }
  friend bool operator==(const Stand&, const Stand&) = default;
};

// A folder's stands; the first is the reference the others are compared with.
struct FolderFile {
  int version = 0;
  std::vector<Stand> stands;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("version", &FolderFile::version),
                      Member("stands", &FolderFile::stands)};
  }
  friend bool operator==(const FolderFile&, const FolderFile&) = default;
};

// Environments trimmed; version 0 becomes the current one, any other is kept for Validate.
FolderFile Normalize(const FolderFile& file);
// The version, the number of stands, then each stand's environment and duplicates.
l10n::Result<void> Validate(const FolderFile& file);
// Not empty after trimming and free of the target separator.
l10n::Result<void> ValidateStandEnvironment(std::string_view environment);

struct Target {
  MonitorID monitor;
  std::string environment;  // empty for the ordinary target

  TargetID ID() const;
  bool IsStand() const { return !environment.empty(); }
  // The environment a check of this target uses: the stand's, else the monitor's own.
  std::string EnvironmentOf(const Monitor& monitor) const;
  friend bool operator==(const Target&, const Target&) = default;
};

struct PlannedTarget : Target {
  bool scheduled = true;
  friend bool operator==(const PlannedTarget&, const PlannedTarget&) = default;
};

// Splits at the last separator; without one inside the id, the whole id is the monitor.
std::pair<MonitorID, std::string> ParseTargetID(std::string_view id);

// The rank that picks the worst status among targets; unknown statuses rank 0.
int Severity(std::string_view status);

// Up, degraded and unstable targets passed.
bool Passed(std::string_view status);

}  // namespace dravo::uptime
