#include "domain/uptime/target.h"

#include <algorithm>
#include <array>

#include "base/strings.h"
#include "domain/uptime/errors.h"

namespace dravo::uptime {
namespace {

// Higher is worse: pending ranks above unstable, below down.
constexpr std::array<std::string_view, 7> kBySeverity = {
    kStatusPaused,   kStatusUnknown, kStatusUp,  kStatusDegraded,
    kStatusUnstable, kStatusPending, kStatusDown};

}  // namespace

FolderFile Normalize(const FolderFile& file) {
  FolderFile out{file.version == 0 ? kStandsFileVersion : file.version, {}};
  out.stands.reserve(file.stands.size());
  for (const Stand& stand : file.stands) {
    out.stands.push_back({std::string(base::TrimSpace(stand.environment_id)), stand.scheduled});
  }
  return out;
}

l10n::Result<void> Validate(const FolderFile& file) {
  if (file.version != kStandsFileVersion) return std::unexpected(kStandsVersion);
  if (file.stands.size() > static_cast<std::size_t>(kMaxStands)) {
    return std::unexpected(kStandsTooMany);
  }
  for (auto it = file.stands.begin(); it != file.stands.end(); ++it) {
    if (auto valid = ValidateStandEnvironment(it->environment_id); !valid) return valid;
    auto same = [&](const Stand& s) { return s.environment_id == it->environment_id; };
    if (std::any_of(file.stands.begin(), it, same)) return std::unexpected(kStandDuplicate);
  }
  return {};
}

l10n::Result<void> ValidateStandEnvironment(std::string_view environment) {
  if (base::TrimSpace(environment).empty()) return std::unexpected(kStandEnvironmentEmpty);
  if (environment.find(kTargetSeparator) != std::string_view::npos) {
    return std::unexpected(kStandEnvironmentReserved);
  }
  return {};
}

TargetID Target::ID() const {
  if (environment.empty()) return TargetID(monitor.String());
  return TargetID(monitor.String() + kTargetSeparator + environment);
}

std::string Target::EnvironmentOf(const Monitor& m) const {
  return environment.empty() ? m.environment_id : environment;
}

std::pair<MonitorID, std::string> ParseTargetID(std::string_view id) {
  std::size_t at = id.rfind(kTargetSeparator);
  if (at == std::string_view::npos || at == 0 || at + 1 == id.size()) {
    return {MonitorID(id), {}};
  }
  return {MonitorID(id.substr(0, at)), std::string(id.substr(at + 1))};
}

int Severity(std::string_view status) {
  auto it = std::find(kBySeverity.begin(), kBySeverity.end(), status);
  return it == kBySeverity.end() ? 0 : static_cast<int>(it - kBySeverity.begin());
}

bool Passed(std::string_view status) {
  return status == kStatusUp || status == kStatusDegraded || status == kStatusUnstable;
}

}  // namespace dravo::uptime
