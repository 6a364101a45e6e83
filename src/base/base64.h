#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dravo::base {

// Standard Base64 with padding.
std::string Base64Encode(std::string_view bytes);
// Nothing for a length that is not a multiple of four, a character outside the alphabet, or
// padding anywhere but at the end.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace dravo::base
