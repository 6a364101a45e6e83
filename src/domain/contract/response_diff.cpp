#include "domain/contract/response_diff.h"

namespace dravo::contract {

ResponseDiff CompareResponses(const Shape&, bool, const Shape&) { return {}; }
bool ValueChanged(const Field&, const Field&) { return false; }
ShapeMarks ResponseDiff::ShapeMarks() const { return {}; }
std::optional<int> ShapeMarks::Before(std::string_view, std::string_view) const { return {}; }
std::optional<int> ShapeMarks::After(std::string_view, std::string_view) const { return {}; }
std::optional<int> ShapeMarks::Find(const Table&, std::string_view, std::string_view) { return {}; }

}  // namespace dravo::contract
