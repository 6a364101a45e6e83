#pragma once

// Which hosts the proxy records while a workspace is open.

#include <string>
#include <string_view>
#include <vector>

#include "l10n/error.h"

namespace dravo::workspace {

extern const l10n::Error kCaptureMode;
extern const l10n::Error kCaptureIncludeEmpty;
extern const l10n::Error kCaptureTooManyHosts;

inline constexpr std::size_t kMaxCaptureHosts = 200;

// "all", "include" or "exclude"; empty means "all".
using CaptureMode = std::string;
inline constexpr std::string_view kCaptureAll = "all";
inline constexpr std::string_view kCaptureInclude = "include";
inline constexpr std::string_view kCaptureExclude = "exclude";

struct CaptureRules {
  CaptureMode mode;
  // Lower-case host names, IP addresses or "*." and a name; no repeats.
  std::vector<std::string> hosts;

  l10n::Result<CaptureRules> Normalize() const;
  // Whether traffic to the host (which may carry a port) is recorded.
  bool Intercepts(std::string_view host) const;

  friend bool operator==(const CaptureRules&, const CaptureRules&) = default;
};

CaptureRules InterceptEverything();
// A host as typed or as sent: trimmed, lower case, without port, brackets or a final dot.
std::string NormalizeHost(std::string_view host);
// The pattern as a normalised host, IP address or "*." mask, or the capture-pattern error.
l10n::Result<std::string> NormalizeHostPattern(std::string_view pattern);

}  // namespace dravo::workspace
