#pragma once

// The line diff over interned lines.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "domain/diff/diff.h"

namespace dravo::diff {

// Equal texts get equal ids, in order of first appearance over A and then B.
struct Interned {
  std::vector<std::uint32_t> a;
  std::vector<std::uint32_t> b;
};
Interned Intern(std::span<const std::string_view> a, std::span<const std::string_view> b);

// Common prefix and suffix, then Myers' greedy algorithm on the middle with at most `limit` edit
// steps; past that the middle is one deletion and one insertion. Checks the context before every
// step.
l10n::Result<LineDiff> DiffIds(const base::Context& ctx, std::span<const std::uint32_t> a,
                               std::span<const std::uint32_t> b, int limit);

}  // namespace dravo::diff
