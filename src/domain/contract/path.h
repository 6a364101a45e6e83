#pragma once

// Contract paths: the root is the empty path; members are joined like field paths, "{key}"
// stands for every identifier-like key of an object, "[]" for any array item and "~" for the
// value of the JSON text held in a string (data.items[].id, users.{key}.name, meta~page).

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dravo::contract {

// The kind of a path's last step.
enum class Relation { kRoot = 0, kMember = 1, kItem = 2, kKey = 3, kEmbedded = 4 };

struct SplitResult {
  std::string parent;
  Relation relation = Relation::kRoot;
};

// The parent path and the relation of the last step.
SplitResult SplitPath(std::string_view path);
// A child's path; the key matters for members only.
std::string ChildPath(std::string_view parent, Relation relation, std::string_view key);
// A key without its escaping; a backslash at the very end is kept.
std::string UnescapeKey(std::string_view key);

// The display name of the last step: empty for the root, "[]", "{key}", "~", or the unescaped
// member name (the empty-key token unchanged).
std::string Name(std::string_view path);
// Steps from the root: a and [] are 1; a.b, a[] and a~ are 2; a~b is 3.
int Depth(std::string_view path);
// Whether the path lies strictly below the prefix.
bool Within(std::string_view path, std::string_view prefix);
// True for every listed path and for every string along one that carries embedded JSON.
std::function<bool(std::string_view)> MarkedPaths(const std::vector<std::string>& paths);
// The prefixes of a path that end right before one of its unescaped "~" (for a~b~c: a, a~b).
std::vector<std::string> Carriers(std::string_view path);

}  // namespace dravo::contract
