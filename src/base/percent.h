#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dravo::base {

// %XX sequences decoded, every other byte kept; nothing when a sequence is malformed.
std::optional<std::string> PercentDecode(std::string_view text);

}  // namespace dravo::base
