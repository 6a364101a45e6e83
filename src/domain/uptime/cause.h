#pragma once

// Why a check failed. The ten causes have a fixed order that cause counts are indexed by; the
// stored codes of the monitoring history order them differently and keep their own table.

#include <array>
#include <string>
#include <string_view>

namespace dravo::uptime {

using Cause = std::string;

inline constexpr std::string_view kCauseTimeout = "timeout";
inline constexpr std::string_view kCauseServerError = "server-error";  // a status condition on 5xx
inline constexpr std::string_view kCauseClientError = "client-error";  // a status condition on 4xx
inline constexpr std::string_view kCauseDNS = "dns";
inline constexpr std::string_view kCauseTLS = "tls";
inline constexpr std::string_view kCauseRefused = "refused";      // refused or broken connection
inline constexpr std::string_view kCauseCondition = "condition";  // any other failed condition
inline constexpr std::string_view kCauseNotSent = "not-sent";
inline constexpr std::string_view kCauseDenied = "denied";  // the outbound address policy
inline constexpr std::string_view kCauseUnknown = "unknown";

inline constexpr std::array<std::string_view, 10> kCauses = {
    kCauseTimeout, kCauseServerError, kCauseClientError, kCauseDNS,    kCauseTLS,
    kCauseRefused, kCauseCondition,   kCauseNotSent,     kCauseDenied, kCauseUnknown};

// The position in kCauses, or -1 for any other text, the empty one included.
int Index(std::string_view cause);

// The cause of a failed expectation: "server-error" or "client-error" for a status condition on
// a 5xx or 4xx response, "condition" for everything else.
std::string_view ConditionCause(std::string_view kind, int status_code);

}  // namespace dravo::uptime
