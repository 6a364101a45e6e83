/*
 * Judges relative paths by their text alone, without looking at the disk.
 */
#include "platform/watch/areas.h"

#include <algorithm>

namespace dravo::watch {

std::string_view AreaOf(std::string_view relative) {
  return relative.substr(0, relative.find('/'));
}

bool Tracked(std::string_view relative) {
  std::string_view area = AreaOf(relative);
  if (std::find(kAreas.begin(), kAreas.end(), area) == kAreas.end()) return false;
  std::size_t pos = area.size();
  while (pos < relative.size()) {
    // One round per segment: in "notes/a/.b" pos is 5, then 7, and the "." at 8 ends the search.
    std::size_t start = pos + 1;  // past the "/"
    if (start < relative.size() && relative[start] == '.') return false;
    pos = relative.find('/', start);
    if (pos == std::string_view::npos) break;
  }
  return true;
}

}  // namespace dravo::watch
