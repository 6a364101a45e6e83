#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dravo::watch {

// One report of changed workspace files, handed to every files listener.
struct Change {
  // The distinct first segments of `paths`, ascending.
  std::vector<std::string> areas;
  // Distinct paths relative to the workspace root, "/" separated, ascending.
  std::vector<std::string> paths;

  friend bool operator==(const Change&, const Change&) = default;
};

// Whether the report concerns that area ("mocks", "monitors", ...).
bool Touches(const Change& change, std::string_view area);

// Whether some changed path is `path`, lies inside it, or contains it.
bool Within(const Change& change, std::string_view path);

}  // namespace dravo::watch
