/*
 * Flattens two JSON texts into leaves and matches them by path to list what changed, went or was
 * added. The first text's leaves are walked first and the second's unmatched ones follow, which
 * fixes the order of the result. Values are compared as JSON and reported in a shortened, readable
 * form.
 */
#include "platform/storage/archive/field_changes.h"

#include <map>
#include <set>

#include "base/json.h"
#include "base/utf8.h"

namespace dravo::archive {
namespace {

// A leaf's path, its value as JSON (what is compared) and as shown.
struct Leaf {
  std::string path, json, shown;
};
using Leaves = std::vector<Leaf>;

Leaf LeafOf(const base::json::Node& node, const std::string& path) {
  // The JSON form keeps a string's quotes, so "1" and 1 differ although both are shown as 1.
  std::string json = node.Serialize();
  std::string text =
      node.kind() == base::json::Node::Kind::kString ? std::string(node.AsString()) : json;
  // A text of 200 characters is shown as its first 119 and an ellipsis, 120 in all. The comparison
  // uses the uncut JSON, so a difference beyond the cut is still found.
  if (base::utf8::Count(text) > kValueLimit) {
    text = std::string(base::utf8::Prefix(text, kValueLimit - 1)) + "\u2026";
  }
  return {.path = path, .json = std::move(json), .shown = std::move(text)};
}

// Every scalar, and every empty object or array, under its path.
void Collect(const base::json::Node& node, const std::string& path, Leaves& out) {
  using Kind = base::json::Node::Kind;
  const Kind kind = node.kind();
  if ((kind != Kind::kObject && kind != Kind::kArray) || node.Size() == 0) {
    out.push_back(LeafOf(node, path));
    return;
  }
  for (std::size_t i = 0; i < node.Size(); ++i) {
    if (kind == Kind::kArray) {
      Collect(node.Item(i), path + "[" + std::to_string(i) + "]", out);
    } else {
      std::string key(node.KeyAt(i));
      // The root's path is empty, so its members get no leading dot: "a", then "a.b".
      Collect(node.ValueAt(i), path.empty() ? key : path + "." + key, out);
    }
  }
}

bool LeavesOf(std::string_view text, Leaves& out) {
  auto document = base::json::Document::Parse(text);
  if (!document) return false;
  Collect(document->Root(), "", out);
  return true;
}

}  // namespace

std::vector<FieldChange> FieldChanges(std::string_view here, std::string_view archived,
                                      std::size_t limit) {
  Leaves ours;
  Leaves theirs;
  if (!LeavesOf(here, ours) || !LeavesOf(archived, theirs)) return {};
  // The views and pointers refer into `theirs`, which must not change while the map is in use.
  std::map<std::string_view, const Leaf*> by_path;
  for (const Leaf& leaf : theirs) by_path.emplace(leaf.path, &leaf);
  std::vector<FieldChange> changes;
  const auto add = [&](FieldChange change) {
    // Changes past the limit are dropped, those found only in the archive first, since they are
    // added last.
    if (changes.size() < limit) changes.push_back(std::move(change));
  };
  std::set<std::string_view> known;
  for (const Leaf& leaf : ours) {
    known.insert(leaf.path);
    const auto found = by_path.find(leaf.path);
    if (found == by_path.end()) {
      add({.field = leaf.path, .here = leaf.shown, .archived = {}});
    } else if (found->second->json != leaf.json) {
      add({.field = leaf.path, .here = leaf.shown, .archived = found->second->shown});
    }
  }
  for (const Leaf& leaf : theirs) {
    if (!known.contains(leaf.path)) add({.field = leaf.path, .here = {}, .archived = leaf.shown});
  }
  return changes;
}

}  // namespace dravo::archive
