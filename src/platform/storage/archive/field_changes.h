#pragma once

// What differs between two JSON texts of one workspace file, member by member, so that an import's
// review can show a conflict's changed fields with both values rather than a bare time.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dravo::archive {

struct FieldChange {
  std::string field;     // the member's path: "request.headers[0].value"
  std::string here;      // the workspace file's value; empty when it has no such member
  std::string archived;  // the archive's value; empty when it has no such member
  friend bool operator==(const FieldChange&, const FieldChange&) = default;
};

// Leaves of the two documents that differ, in the order of `here` and then the archive's new
// ones; strings without their quotes, other values as compact JSON, each cut to `kValueLimit`
// characters. At most `limit` changes; none when either text is not JSON.
inline constexpr std::size_t kValueLimit = 120;
std::vector<FieldChange> FieldChanges(std::string_view here, std::string_view archived,
                                      std::size_t limit);

}  // namespace dravo::archive
