#pragma once

#include <optional>
#include <string_view>

namespace dravo::uptime {

// A decimal number exactly as written: an optional sign, digits with an optional fraction (".5"
// and "5." included) and an optional exponent, nothing else. Independent of the locale; a value
// out of the range of double is refused.
std::optional<double> ReadDecimal(std::string_view text);

}  // namespace dravo::uptime
