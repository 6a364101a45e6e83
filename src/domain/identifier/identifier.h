#pragma once

#include <string_view>

namespace dravo::identifier {

// Whether a path segment or key looks like a generated identifier: a UUID, a run of digits, 16
// or more hexadecimal characters, or 20 or more letters and digits with at least one of each.
bool Is(std::string_view segment);

}  // namespace dravo::identifier
