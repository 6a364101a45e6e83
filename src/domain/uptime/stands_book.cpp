#include "domain/uptime/stands_book.h"

#include <set>
#include <utility>

namespace dravo::uptime {

StandsBook::StandsBook(StandsSource source, StandsTrouble trouble)
    : source_(std::move(source)), trouble_(std::move(trouble)) {}

std::pair<std::vector<Stand>, bool> StandsBook::OwnOf(const std::string& folder) {
  if (auto it = known_.find(folder); it != known_.end()) return {own_[folder], it->second};
  OwnStandsRead read;
  if (source_) read = source_(folder);
  if (read.error) {
    if (trouble_) trouble_(folder, *read.error);
    read.stands.clear();  // a broken file counts as a folder without stands
  }
  own_[folder] = read.stands;
  known_[folder] = read.found;
  return {std::move(read.stands), read.found};
}

std::vector<Stand> StandsBook::Of(std::string_view folder) {
  std::string current(folder);
  while (!current.empty()) {
    auto [stands, found] = OwnOf(current);
    if (found) return stands;
    const auto cut = current.rfind('/');
    if (cut == std::string::npos) break;
    current.resize(cut);
  }
  return {};
}

std::vector<PlannedTarget> StandsBook::Targets(const Monitor& monitor, std::string_view folder) {
  if (monitor.environment_id.empty()) {
    std::vector<Stand> stands = Of(folder);
    if (!stands.empty()) {
      std::vector<PlannedTarget> targets;
      targets.reserve(stands.size());
      for (const Stand& stand : stands) {
        PlannedTarget target;
        target.monitor = monitor.id;
        target.environment = stand.environment_id;
        target.scheduled = stand.scheduled;
        targets.push_back(std::move(target));
      }
      return targets;
    }
  }
  PlannedTarget ordinary;
  ordinary.monitor = monitor.id;
  return {ordinary};
}

namespace detail {

void MarkNodes(StandsBook& book, std::vector<Node>& nodes,
               const std::map<std::string, std::vector<std::string>>& by_monitor) {
  for (Node& node : nodes) {
    if (node.kind == kNodeFolder) {
      node.stands.clear();
      for (const Stand& stand : book.OwnOf(node.path).first) {
        node.stands.push_back(stand.environment_id);
      }
      MarkNodes(book, node.children, by_monitor);
    } else if (node.kind == kNodeMonitor) {
      auto it = by_monitor.find(node.id);
      node.stands = it == by_monitor.end() ? std::vector<std::string>{} : it->second;
    }
  }
}

}  // namespace detail

std::vector<std::string> CleanStandsChoice(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& name : names) {
    if (name.empty() || !seen.insert(name).second) continue;
    out.push_back(name);
  }
  return out;
}

}  // namespace dravo::uptime
