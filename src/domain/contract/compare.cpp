#include "domain/contract/compare.h"

#include <algorithm>
#include <array>

#include "domain/contract/contract.h"
#include "domain/contract/path.h"

namespace dravo::contract {
namespace {

// What a comparison reads of a baseline: a shape, or the typed fields of a contract. A field
// without types takes no part.
Types TypesOf(const Field& f) { return f.types; }
Types TypesOf(const BaselineField& f) { return f.types; }
bool OptionalOf(const Field& f) { return f.optional; }
bool OptionalOf(const BaselineField& f) { return !f.required; }
std::string ExampleOf(const Field& f, Types set) { return f.Example(set); }
std::string ExampleOf(const BaselineField& f, Types set) {
  for (std::string_view name : set.Names()) {
    for (auto it = f.observed.rbegin(); it != f.observed.rend(); ++it) {
      if (it->type.Name() == name && !it->example.empty()) return it->example;
    }
  }
  return {};
}

// Position by path of the fields that take part; views into the fields' paths.
template <class F>
PathIndex IndexOf(std::span<const F> fields) {
  PathIndex index;
  index.reserve(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!TypesOf(fields[i]).Empty()) index.emplace(fields[i].path, i);
  }
  return index;
}

template <class F>
bool Absence(std::string_view path, std::span<const F> other, const PathIndex& other_index) {
  SplitResult split = SplitPath(path);
  if (split.relation != Relation::kMember) return false;
  auto it = other_index.find(split.parent);
  return it != other_index.end() && TypesOf(other[it->second]).Has(kObject);
}

template <class F>
std::vector<Change> CompareFields(std::span<const F> baseline, bool baseline_partial,
                                  const Shape& response) {
  PathIndex baseline_index = IndexOf(baseline);
  PathIndex response_index = IndexPaths(response);
  std::span<const Field> response_fields(response.fields);
  std::vector<Change> changes;
  for (const F& x : baseline) {
    Types was = TypesOf(x);
    if (was.Empty()) continue;
    if (auto it = response_index.find(x.path); it != response_index.end()) {
      const Field& y = response.fields[it->second];
      Types extra = y.types.Without(was);
      if (extra.Empty()) continue;
      changes.push_back(Change{x.path, ChangeKind(extra == kNull ? kChangeNull : kChangeType), was,
                               y.types, ExampleOf(x, was), y.Example(extra), OptionalOf(x)});
    } else if (!response.partial.Any() && Absence(x.path, response_fields, response_index)) {
      changes.push_back(Change{
          x.path, ChangeKind(kChangeMissing), was, Types(), ExampleOf(x, was), {}, OptionalOf(x)});
    }
  }
  if (baseline_partial) return changes;
  for (const Field& y : response.fields) {
    if (baseline_index.contains(y.path) || !Absence(y.path, baseline, baseline_index)) continue;
    changes.push_back(Change{
        y.path, ChangeKind(kChangeAdded), Types(), y.types, {}, y.Example(y.types), y.optional});
  }
  return changes;
}

int KindRank(std::string_view kind) {
  constexpr std::array<std::string_view, 4> kOrder = {kChangeMissing, kChangeNull, kChangeType,
                                                      kChangeAdded};
  auto it = std::find(kOrder.begin(), kOrder.end(), kind);
  return static_cast<int>(it - kOrder.begin());
}

// A copy of a field as a merged shape holds it: counts and examples, no first type or parents.
Field MergedCopy(const Field& f) {
  Field copy = f;
  copy.of = 0;
  copy.first = Types();
  return copy;
}

}  // namespace

PathIndex IndexPaths(const Shape& shape) {
  PathIndex index;
  index.reserve(shape.fields.size());
  for (std::size_t i = 0; i < shape.fields.size(); ++i) index.emplace(shape.fields[i].path, i);
  return index;
}

bool AbsenceMatters(std::string_view path, const Shape& other, const PathIndex& other_index) {
  return Absence(path, std::span<const Field>(other.fields), other_index);
}

std::vector<Change> Compare(const Shape& baseline, const Shape& response) {
  return CompareFields(std::span<const Field>(baseline.fields), baseline.partial.Any(), response);
}

std::vector<Change> Compare(std::span<const BaselineField> baseline, const Shape& response) {
  return CompareFields(baseline, baseline.size() >= kMaxFields, response);
}

std::vector<Change> Reportable(std::vector<Change> changes, const Shape& response) {
  std::erase_if(changes, [](const Change& c) { return c.kind == kChangeMissing && c.optional; });
  PathIndex position = IndexPaths(response);
  auto rank = [&](const Change& c) {
    auto it = position.find(c.path);
    std::size_t at = it == position.end() ? response.fields.size() : it->second;
    return std::make_pair(KindRank(c.kind), at);
  };
  std::stable_sort(changes.begin(), changes.end(),
                   [&](const Change& a, const Change& b) { return rank(a) < rank(b); });
  return changes;
}

std::vector<Change> Deviations(const Shape& baseline, const Shape& response) {
  return Reportable(Compare(baseline, response), response);
}

Shape Merge(const Shape& a, const Shape& b) {
  PathIndex a_index = IndexPaths(a);
  PathIndex b_index = IndexPaths(b);
  Shape out;
  out.fields.reserve(std::min(a.fields.size() + b.fields.size(), kMaxFields));
  for (const Field& x : a.fields) {
    Field merged = MergedCopy(x);
    if (auto it = b_index.find(x.path); it != b_index.end()) {
      const Field& y = b.fields[it->second];
      merged.types |= y.types;
      merged.count += y.count;
      merged.optional = merged.optional || y.optional;
      for (const auto& [name, example] : y.examples) merged.examples.try_emplace(name, example);
    } else if (!b.partial.Any() && AbsenceMatters(x.path, b, b_index)) {
      merged.optional = true;
    }
    out.fields.push_back(std::move(merged));
  }
  bool stopped = false;
  for (const Field& y : b.fields) {
    if (a_index.contains(y.path)) continue;
    if (out.fields.size() >= kMaxFields) {
      stopped = true;
      break;
    }
    Field merged = MergedCopy(y);
    if (!a.partial.Any() && AbsenceMatters(y.path, a, a_index)) merged.optional = true;
    out.fields.push_back(std::move(merged));
  }
  out.partial.body = a.partial.body || b.partial.body;
  out.partial.depth = a.partial.depth || b.partial.depth;
  out.partial.paths = a.partial.paths || b.partial.paths || stopped;
  return out;
}

Conflicts FindConflicts(const Shape& base, const Shape& shape) {
  PathIndex base_index = IndexPaths(base);
  Conflicts out;
  for (const Field& f : shape.fields) {
    const Field* b = nullptr;
    if (auto it = base_index.find(f.path); it != base_index.end()) b = &base.fields[it->second];
    Types allowed = b ? b->types : Types();
    if (allowed.Without(kNull).Empty()) {
      allowed |= f.first.Empty() ? f.types.Without(kNull).First() : f.first;
    }
    Types extra = f.types.Without(allowed).Without(kNull);
    if (extra.Empty()) continue;
    out.keep.insert_or_assign(f.path, allowed | (f.types & kNull));
    std::string was_example = b ? b->Example(allowed) : std::string();
    if (was_example.empty()) was_example = f.Example(allowed);
    out.changes.push_back(Change{f.path, ChangeKind(kChangeType), allowed, f.types,
                                 std::move(was_example), f.Example(extra),
                                 b ? b->optional : false});
  }
  return out;
}

}  // namespace dravo::contract
