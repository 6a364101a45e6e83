/*
 * Answers questions about one report by comparing path text; nothing is read from disk.
 */
#include "platform/watch/change.h"

#include <algorithm>

namespace dravo::watch {
namespace {

// Whether `inner` is `outer` followed by "/" and more.
bool Below(std::string_view inner, std::string_view outer) {
  // The size test comes first to keep the index in range. "mocks-old" is not below "mocks", as its
  // character 5 is "-".
  return inner.size() > outer.size() && inner[outer.size()] == '/' && inner.starts_with(outer);
}

}  // namespace

bool Touches(const Change& change, std::string_view area) {
  return std::find(change.areas.begin(), change.areas.end(), area) != change.areas.end();
}

bool Within(const Change& change, std::string_view path) {
  return std::any_of(change.paths.begin(), change.paths.end(), [&](const std::string& changed) {
    // A parent counts because a report may name only a folder.
    return changed == path || Below(changed, path) || Below(path, changed);
  });
}

}  // namespace dravo::watch
