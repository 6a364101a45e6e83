#pragma once

// The structural comparison of two JSON response bodies and the lookup that ties body lines to
// its changes. The first exchange is the before side, the second the after side.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/contract/compare.h"
#include "domain/contract/shape.h"
#include "domain/contract/types.h"
#include "domain/diff/diff.h"

namespace dravo::contract {

// For a line of either body at a field path and JSON type name: the index of the change in
// ResponseDiff::changes that explains it.
class ShapeMarks final : public diff::ShapeLookup {
 public:
  struct Mark {
    int change = 0;
    Types types;
    // Placed on a string that carries embedded JSON; applies to the exact path only.
    bool carrier = false;
  };
  using Table = std::unordered_map<std::string, Mark>;

  ShapeMarks() = default;
  ShapeMarks(Table before, Table after) : before_(std::move(before)), after_(std::move(after)) {}

  std::optional<int> Before(std::string_view path, std::string_view type) const override;
  std::optional<int> After(std::string_view path, std::string_view type) const override;

  const Table& before() const { return before_; }
  const Table& after() const { return after_; }

 private:
  static std::optional<int> Find(const Table& table, std::string_view path, std::string_view type);

  Table before_;
  Table after_;
};

struct ResponseDiff {
  // Before-side order first, then the added fields in after order.
  std::vector<Change> changes;
  // Non-root paths present in both responses without a reported change.
  int same = 0;
  // Either shape was partial, so absences may be incomplete.
  bool partial = false;

  // The lookup of both bodies' lines.
  contract::ShapeMarks ShapeMarks() const;
};

// Compares the shapes field by field; with `values`, also single scalar values.
ResponseDiff CompareResponses(const Shape& before, bool values, const Shape& after);

// Whether two fields seen once each, of the same single string, number or boolean type, differ
// in their kept example.
bool ValueChanged(const Field& before, const Field& after);

}  // namespace dravo::contract
