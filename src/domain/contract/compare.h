#pragma once

// The changes of a response shape against a baseline shape.

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "domain/contract/shape.h"
#include "domain/contract/types.h"

namespace dravo::contract {

// "missing", "null", "type", "added" or "value"; kept as text so that a stored kind this build
// does not know survives.
using ChangeKind = std::string;

// A member of the baseline is absent.
inline constexpr std::string_view kChangeMissing = "missing";
// null appeared and is the only new type.
inline constexpr std::string_view kChangeNull = "null";
// Other types appeared.
inline constexpr std::string_view kChangeType = "type";
// A member that the baseline lacks is present.
inline constexpr std::string_view kChangeAdded = "added";
// The same single scalar type on both sides with a different value.
inline constexpr std::string_view kChangeValue = "value";

// One deviation of a response from a baseline.
struct Change {
  std::string path;
  ChangeKind kind;
  Types was;
  Types now;
  std::string was_example;
  std::string now_example;
  bool optional = false;

  static constexpr auto JsonFields() {
    namespace j = base::json;
    return std::make_tuple(j::Member("path", &Change::path), j::Member("kind", &Change::kind),
                           j::Member("was", &Change::was), j::Member("now", &Change::now),
                           j::Member("wasExample", &Change::was_example, j::kOmitEmpty),
                           j::Member("nowExample", &Change::now_example, j::kOmitEmpty),
                           j::Member("optional", &Change::optional, j::kOmitEmpty));
  }
  friend bool operator==(const Change&, const Change&) = default;
};

// Field position by path (the first field of each path); views into the shape's paths.
using PathIndex = std::unordered_map<std::string_view, std::size_t>;
PathIndex IndexPaths(const Shape& shape);

// Whether the presence or absence of a path in one shape counts as a change against the other:
// only for a named member whose parent is an object field of the other shape.
bool AbsenceMatters(std::string_view path, const Shape& other, const PathIndex& other_index);

// All changes of the response against the baseline, unfiltered, in comparison order: baseline
// fields first ("type", "null", "missing"), then "added" fields in response order.
std::vector<Change> Compare(const Shape& baseline, const Shape& response);

struct BaselineField;
// The same against the typed fields of a contract, read in place of its baseline shape; the
// baseline is partial when the contract is full.
std::vector<Change> Compare(std::span<const BaselineField> baseline, const Shape& response);

// The reportable changes: Compare without the "missing" changes of optional members, ordered by
// kind ("missing", "null", "type", "added", then others) and within a kind by the position of the
// path in the response, paths it lacks last.
std::vector<Change> Deviations(const Shape& baseline, const Shape& response);
// Orders changes that way, after dropping the "missing" changes of optional members.
std::vector<Change> Reportable(std::vector<Change> changes, const Shape& response);

// Fields a contract or a merged shape grows to at most.
inline constexpr std::size_t kMaxFields = 5000;

// The union of two shapes, a's fields first; new paths of b stop at kMaxFields.
Shape Merge(const Shape& a, const Shape& b);

// The type conflicts of a forming contract: each path keeps the first real type it was seen with
// (null may join it); other types become "type" changes.
struct Conflicts {
  std::vector<Change> changes;
  // The type set each conflicting path keeps.
  std::map<std::string, Types, std::less<>> keep;
};
Conflicts FindConflicts(const Shape& base, const Shape& shape);

}  // namespace dravo::contract
