#pragma once

#include <array>
#include <string_view>

namespace dravo::watch {

// The top-level folders of a workspace whose contents are watched, in the order they are set up.
inline constexpr std::array<std::string_view, 8> kAreas = {
    "cases", "chaos", "collections", "environments", "mock-servers", "mocks", "monitors", "notes"};

// Whether a path relative to the root ("/" separated) lies in an area and in no hidden folder
// and is no hidden file: the temporary files of atomic writes begin with ".".
bool Tracked(std::string_view relative);

// The first segment of a relative path.
std::string_view AreaOf(std::string_view relative);

}  // namespace dravo::watch
