#include "domain/contract/compare.h"

namespace dravo::contract {

PathIndex IndexPaths(const Shape&) { return {}; }
bool AbsenceMatters(std::string_view, const Shape&, const PathIndex&) { return false; }
std::vector<Change> Compare(const Shape&, const Shape&) { return {}; }

}  // namespace dravo::contract
