#pragma once

// Release version numbers: three numbers and an optional pre-release text, ordered like
// Semantic Versioning without build metadata.

#include <cstdint>
#include <string>
#include <string_view>

#include "l10n/error.h"

namespace dravo::update {

extern const l10n::Error kInvalidVersion;

struct Version {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t patch = 0;
  std::string prerelease;  // empty for a final release

  std::string String() const;
  int Compare(const Version& other) const;
  bool Newer(const Version& other) const { return Compare(other) > 0; }
};

// Accepts "1.2.3", "v1.2.3" and "1.2.3-beta.1" with blanks around them.
l10n::Result<Version> ParseVersion(std::string_view text);

}  // namespace dravo::update
