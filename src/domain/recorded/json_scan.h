#pragma once

// The scalars of a JSON body with where each one's token sits in the text. Composition rewrites
// exactly those bytes, so the recorded body keeps its layout and every other byte.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "domain/fieldpath/path.h"

namespace dravo::recorded {

// Recorded bodies come from any site; deeper documents are not read at all.
inline constexpr std::size_t kMaxJSONDepth = 512;

enum class Scalar { kString, kNumber, kBool, kNull };

struct Leaf {
  fieldpath::Path path;
  Scalar kind = Scalar::kNull;
  std::string value;  // a string's contents, a number's literal, "true", "false" or "null"
  // The token's bytes, double quotes included for strings.
  std::size_t start = 0;
  std::size_t end = 0;
};

struct Scan {
  bool json = false;         // a complete object or array, nothing after it but white space
  std::vector<Leaf> leaves;  // empty unless `json`
};

Scan ScanJSON(std::string_view text);

// The innermost member name of a path (item indexes skipped), and the one before it.
std::string InnermostKey(const fieldpath::Path& path);
std::string ParentKey(const fieldpath::Path& path);

}  // namespace dravo::recorded
