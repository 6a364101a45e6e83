#pragma once

// The Punycode encoding of one label (RFC 3492, standard parameters), without the "xn--"
// prefix. Host names take it as typed: IDNA mapping and normalisation would change the result.

#include <optional>
#include <string>
#include <string_view>

namespace dravo::certcheck {

inline constexpr std::size_t kMaxPunycodeInput = 253;  // code points

// Nothing for invalid UTF-8, a label of more code points than the limit, or an overflow.
std::optional<std::string> Punycode(std::string_view label);

}  // namespace dravo::certcheck
