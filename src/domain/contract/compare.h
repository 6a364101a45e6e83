#pragma once

// The changes of a response shape against a baseline shape.

#include <cstddef>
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

}  // namespace dravo::contract
