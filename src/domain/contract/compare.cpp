#include "domain/contract/compare.h"

#include "domain/contract/path.h"

namespace dravo::contract {

PathIndex IndexPaths(const Shape& shape) {
  PathIndex index;
  index.reserve(shape.fields.size());
  for (std::size_t i = 0; i < shape.fields.size(); ++i) index.emplace(shape.fields[i].path, i);
  return index;
}

bool AbsenceMatters(std::string_view path, const Shape& other, const PathIndex& other_index) {
  SplitResult split = SplitPath(path);
  if (split.relation != Relation::kMember) return false;
  auto it = other_index.find(split.parent);
  return it != other_index.end() && other.fields[it->second].types.Has(kObject);
}

std::vector<Change> Compare(const Shape& baseline, const Shape& response) {
  PathIndex baseline_index = IndexPaths(baseline);
  PathIndex response_index = IndexPaths(response);
  std::vector<Change> changes;
  for (const Field& x : baseline.fields) {
    if (auto it = response_index.find(x.path); it != response_index.end()) {
      const Field& y = response.fields[it->second];
      Types extra = y.types.Without(x.types);
      if (extra.Empty()) continue;
      changes.push_back(Change{x.path, ChangeKind(extra == kNull ? kChangeNull : kChangeType),
                               x.types, y.types, x.Example(x.types), y.Example(extra), x.optional});
    } else if (!response.partial.Any() && AbsenceMatters(x.path, response, response_index)) {
      changes.push_back(Change{x.path,
                               ChangeKind(kChangeMissing),
                               x.types,
                               Types(),
                               x.Example(x.types),
                               {},
                               x.optional});
    }
  }
  if (baseline.partial.Any()) return changes;
  for (const Field& y : response.fields) {
    if (baseline_index.contains(y.path) || !AbsenceMatters(y.path, baseline, baseline_index)) {
      continue;
    }
    changes.push_back(Change{
        y.path, ChangeKind(kChangeAdded), Types(), y.types, {}, y.Example(y.types), y.optional});
  }
  return changes;
}

}  // namespace dravo::contract
