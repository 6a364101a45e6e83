#pragma once

// The order in which store trees show their nodes: by name without regard to case.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace dravo::vault {

// Stable sorts by lower-cased `name`: equal names keep the listing's order (by file name).
template <class Node>
void SortByName(std::vector<Node>& nodes) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    keys.emplace_back(base::utf8::ToLower(nodes[i].name), i);
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Node> sorted;
  sorted.reserve(nodes.size());
  for (const auto& key : keys) sorted.push_back(std::move(nodes[key.second]));
  nodes = std::move(sorted);
}

}  // namespace dravo::vault
