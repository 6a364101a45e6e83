#pragma once

// Which targets each monitor has, from the stands files of its folder and the folders above it.
// A book reads each folder's own stands at most once; it is built for one operation on one thread
// and dropped afterwards, so edits of stands files show in the next book.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/uptime/monitor.h"
#include "domain/uptime/node.h"
#include "domain/uptime/target.h"
#include "l10n/error.h"

namespace dravo::uptime {

struct OwnStandsRead {
  std::vector<Stand> stands;
  bool found = false;  // the folder has a stands file, even a broken or empty one
  std::optional<l10n::Error> error;
};

// A folder's own stands file, without inheritance ("/" separated path below the monitors root).
using StandsSource = std::function<OwnStandsRead(const std::string& folder)>;
// Told of a folder whose stands could not be read; the folder then counts as having none.
using StandsTrouble = std::function<void(const std::string& folder, const l10n::Error& error)>;

class StandsBook {
 public:
  // Without a source no folder has stands.
  explicit StandsBook(StandsSource source = {}, StandsTrouble trouble = {});

  // The folder's own stands and whether it has a stands file.
  std::pair<std::vector<Stand>, bool> OwnOf(const std::string& folder);
  // The stands that apply to the folder: its own, else those of the nearest folder above it with
  // a stands file (an empty one included), never the root's.
  std::vector<Stand> Of(std::string_view folder);
  // One target per stand for a monitor without an environment of its own in a folder with
  // stands, in stand order; otherwise the one ordinary target.
  std::vector<PlannedTarget> Targets(const Monitor& monitor, std::string_view folder);

 private:
  StandsSource source_;
  StandsTrouble trouble_;
  std::map<std::string, std::vector<Stand>> own_;
  std::map<std::string, bool> known_;
};

// Fills `stands` of the tree's nodes: a folder shows its own stands (not inherited ones), a
// monitor the environments of its stand targets. `Entry` has `id`, `environment_id` (as Monitor)
// and `folder`.
template <class Entry>
void MarkStands(StandsBook& book, std::vector<Node>& tree, const std::vector<Entry>& entries);

namespace detail {
void MarkNodes(StandsBook& book, std::vector<Node>& nodes,
               const std::map<std::string, std::vector<std::string>>& by_monitor);
}  // namespace detail

template <class Entry>
void MarkStands(StandsBook& book, std::vector<Node>& tree, const std::vector<Entry>& entries) {
  std::map<std::string, std::vector<std::string>> by_monitor;
  for (const Entry& entry : entries) {
    std::vector<std::string> environments;
    for (const PlannedTarget& target : book.Targets(entry, entry.folder)) {
      if (target.IsStand()) environments.push_back(target.environment);
    }
    if (!environments.empty()) by_monitor[entry.id.String()] = std::move(environments);
  }
  detail::MarkNodes(book, tree, by_monitor);
}

// A choice of stands by name: the names in first-seen order, without empty ones and repeats.
std::vector<std::string> CleanStandsChoice(const std::vector<std::string>& names);

}  // namespace dravo::uptime
