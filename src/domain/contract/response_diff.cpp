#include "domain/contract/response_diff.h"

#include "domain/contract/path.h"

namespace dravo::contract {
namespace {

constexpr Types kScalarValues = kString | kNumber | kBoolean;
constexpr Types kText = kString | kJson;

}  // namespace

ResponseDiff CompareResponses(const Shape& before, bool values, const Shape& after) {
  ResponseDiff diff;
  diff.partial = before.partial.Any() || after.partial.Any();
  std::vector<Change> compared = Compare(before, after);
  std::unordered_map<std::string_view, std::size_t> by_path;
  for (std::size_t i = 0; i < compared.size(); ++i) by_path.emplace(compared[i].path, i);
  PathIndex after_index = IndexPaths(after);

  for (const Field& x : before.fields) {
    if (auto it = by_path.find(x.path);
        it != by_path.end() && compared[it->second].kind != kChangeAdded) {
      diff.changes.push_back(compared[it->second]);
      continue;
    }
    auto at = after_index.find(x.path);
    if (at == after_index.end()) continue;
    const Field& y = after.fields[at->second];
    if (values && ValueChanged(x, y)) {
      diff.changes.push_back(Change{x.path, ChangeKind(kChangeValue), x.types, y.types,
                                    x.Example(x.types), y.Example(y.types), false});
    } else if (!x.path.empty()) {
      ++diff.same;
    }
  }
  for (const Field& y : after.fields) {
    auto it = by_path.find(y.path);
    if (it != by_path.end() && compared[it->second].kind == kChangeAdded) {
      diff.changes.push_back(compared[it->second]);
    }
  }
  return diff;
}

bool ValueChanged(const Field& before, const Field& after) {
  if (before.count != 1 || after.count != 1 || before.types != after.types) return false;
  if (before.types.Empty() || !before.types.Without(kScalarValues).Empty()) return false;
  return before.Example(before.types) != after.Example(after.types);
}

ShapeMarks ResponseDiff::ShapeMarks() const {
  contract::ShapeMarks::Table before;
  contract::ShapeMarks::Table after;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    int index = static_cast<int>(i);
    if (c.kind == kChangeAdded) {
      after[c.path] = {index, kAllTypes, false};
    } else if (c.kind == kChangeMissing) {
      before[c.path] = {index, kAllTypes, false};
    } else if (c.kind == kChangeType || c.kind == kChangeNull) {
      if (Types gone = c.was.Without(c.now); !gone.Empty()) before[c.path] = {index, gone, false};
      if (Types extra = c.now.Without(c.was); !extra.Empty()) after[c.path] = {index, extra, false};
    }
  }
  // A change inside embedded JSON also marks the strings that carry it.
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    contract::ShapeMarks::Mark mark{static_cast<int>(i), kText, true};
    for (const std::string& carrier : Carriers(c.path)) {
      if (c.kind != kChangeAdded) before.try_emplace(carrier, mark);
      if (c.kind != kChangeMissing) after.try_emplace(carrier, mark);
    }
  }
  return contract::ShapeMarks(std::move(before), std::move(after));
}

std::optional<int> ShapeMarks::Before(std::string_view path, std::string_view type) const {
  return Find(before_, path, type);
}

std::optional<int> ShapeMarks::After(std::string_view path, std::string_view type) const {
  return Find(after_, path, type);
}

std::optional<int> ShapeMarks::Find(const Table& table, std::string_view path,
                                    std::string_view type) {
  Types current = Types::Named(type);
  if (table.empty() || current.Empty()) return std::nullopt;
  std::string at(path);
  for (bool first = true;; first = false) {
    if (auto it = table.find(at); it != table.end()) {
      const Mark& mark = it->second;
      Types wanted = current.Has(kText) ? kText : current;
      if (mark.types.Has(wanted) && (!mark.carrier || first)) return mark.change;
    }
    if (at.empty()) return std::nullopt;
    SplitResult split = SplitPath(at);
    current = split.relation == Relation::kItem       ? kArray
              : split.relation == Relation::kEmbedded ? kJson
                                                      : kObject;
    at = std::move(split.parent);
  }
}

}  // namespace dravo::contract
