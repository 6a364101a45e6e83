#include "domain/contract/path.h"

namespace dravo::contract {

SplitResult SplitPath(std::string_view) { return {}; }
std::string ChildPath(std::string_view, Relation, std::string_view) { return {}; }
std::string UnescapeKey(std::string_view key) { return std::string(key); }
std::string Name(std::string_view) { return {}; }
int Depth(std::string_view) { return 0; }
bool Within(std::string_view, std::string_view) { return false; }
std::function<bool(std::string_view)> MarkedPaths(const std::vector<std::string>&) {
  return [](std::string_view) { return false; };
}
std::vector<std::string> Carriers(std::string_view) { return {}; }

}  // namespace dravo::contract
