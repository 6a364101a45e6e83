#include "domain/workspace/recent.h"

#include "domain/workspace/workspace.h"

namespace dravo::workspace {

std::vector<Recent> Remember(const std::vector<Recent>& list, std::string_view directory,
                             std::string_view name, base::Time opened_at) {
  std::string clean = base::CleanPath(directory);
  std::vector<Recent> out;
  out.push_back(Recent{clean, std::string(name), opened_at});
  for (const auto& entry : list) {
    if (out.size() >= kMaxRecent) break;
    if (base::CleanPath(entry.directory) == clean) continue;
    out.push_back(entry);
  }
  return out;
}

std::vector<Recent> Forget(const std::vector<Recent>& list, std::string_view directory) {
  std::string clean = base::CleanPath(directory);
  std::vector<Recent> out;
  for (const auto& entry : list) {
    if (base::CleanPath(entry.directory) != clean) out.push_back(entry);
  }
  return out;
}

std::vector<Recent> Rename(const std::vector<Recent>& list, std::string_view directory,
                           std::string_view name) {
  std::string clean = base::CleanPath(directory);
  std::vector<Recent> out = list;
  for (auto& entry : out) {
    if (base::CleanPath(entry.directory) == clean) entry.name = std::string(name);
  }
  return out;
}

}  // namespace dravo::workspace
