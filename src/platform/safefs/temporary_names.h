#pragma once

// The names Replace (safefs.h) gives its temporary files: "." and the target's name, "." and up
// to ten digits, ".tmp". A crash mid-write may leave one behind.

#include <string_view>

namespace dravo::safefs {

bool IsTemporaryName(std::string_view name);

}  // namespace dravo::safefs
