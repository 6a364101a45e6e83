#pragma once

// The terms in which a platform version's verdict on a host's chain is given: the platform, and
// the outcome of the verification.

#include <string_view>

#include "domain/traffic/term.h"

namespace dravo::certcheck {

using Platform = traffic::Term<struct PlatformTag>;
inline constexpr std::string_view kAndroid = "android";
inline constexpr std::string_view kIOS = "ios";

// The outcome of one verification.
using Reason = traffic::Term<struct ReasonTag>;
inline constexpr std::string_view kReasonOK = "ok";
inline constexpr std::string_view kReasonAuthority = "authority";  // no path to a root
inline constexpr std::string_view kReasonHostname = "hostname";    // the leaf is for other names
inline constexpr std::string_view kReasonExpired = "expired";      // the leaf, at the run's moment
inline constexpr std::string_view kReasonOther = "other";
inline constexpr std::string_view kReasonSkipped = "skipped";  // the store is not loaded

}  // namespace dravo::certcheck
