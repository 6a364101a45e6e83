#include <algorithm>
#include <array>
#include <map>

#include "base/strings.h"
#include "domain/diff/diff.h"

namespace dravo::diff {
namespace {

// Headers that differ in every response; sorted, lower case.
constexpr std::array<std::string_view, 13> kVolatile = {
    "age",          "content-length",  "date",
    "expires",      "request-id",      "server-timing",
    "traceparent",  "tracestate",      "x-correlation-id",
    "x-request-id", "x-response-time", "x-runtime",
    "x-trace-id",
};
static_assert(std::ranges::is_sorted(kVolatile));

struct FoldedHeader {
  std::string name;  // the smallest spelling
  std::vector<std::string> values;
};

// All spellings of one name as one header, by lower-case name.
std::map<std::string, FoldedHeader> Fold(const traffic::Header& headers) {
  std::map<std::string, FoldedHeader> folded;
  for (const auto& [name, values] : headers) {
    auto [it, added] = folded.try_emplace(base::AsciiLower(name));
    if (added || name < it->second.name) it->second.name = name;
    it->second.values.insert(it->second.values.end(), values.begin(), values.end());
  }
  return folded;
}

}  // namespace

bool IsVolatileHeader(std::string_view name) {
  return std::ranges::binary_search(kVolatile, base::AsciiLower(name));
}

Headers CompareHeaders(int status_a, const traffic::Header& headers_a, int status_b,
                       const traffic::Header& headers_b) {
  Headers out;
  out.status_a = status_a;
  out.status_b = status_b;
  out.changes = status_a == status_b ? 0 : 1;
  std::map<std::string, FoldedHeader> a = Fold(headers_a);
  std::map<std::string, FoldedHeader> b = Fold(headers_b);
  auto add = [&out](const FoldedHeader* in_a, const FoldedHeader* in_b) {
    HeaderRow row;
    row.name = in_a ? in_a->name : in_b->name;
    if (in_a) row.a = in_a->values;
    if (in_b) row.b = in_b->values;
    row.is_volatile = IsVolatileHeader(row.name);
    row.kind = !in_a            ? HeaderKind::kAdded
               : !in_b          ? HeaderKind::kRemoved
               : row.a == row.b ? HeaderKind::kSame
                                : HeaderKind::kChanged;
    if (row.kind != HeaderKind::kSame && !row.is_volatile) ++out.changes;
    out.rows.push_back(std::move(row));
  };
  auto ia = a.begin();
  auto ib = b.begin();
  while (ia != a.end() || ib != b.end()) {
    if (ib == b.end() || (ia != a.end() && ia->first < ib->first)) {
      add(&ia->second, nullptr);
      ++ia;
    } else if (ia == a.end() || ib->first < ia->first) {
      add(nullptr, &ib->second);
      ++ib;
    } else {
      add(&ia->second, &ib->second);
      ++ia;
      ++ib;
    }
  }
  return out;
}

}  // namespace dravo::diff
