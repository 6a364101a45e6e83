#pragma once

// The failures of a root-store download that callers tell apart.

#include <string>

#include "l10n/error.h"

namespace dravo::rootstores {

// The server answered with a status other than 200 (a redirect included).
struct StatusError {
  long code = 0;
  std::string status;  // the status line, "404 Not Found"
};

// The content failed to parse or was too large; its text and cause are those of `err`.
struct FormatError {
  l10n::Error err;
};

// Rendered when the text is asked for: "the server responded with 404 Not Found".
l10n::Error NewStatusError(long code, std::string status);
l10n::Error NewFormatError(l10n::Error err);

inline constexpr int kLimitMegabytes = 64;
inline constexpr std::int64_t kLimitBytes = std::int64_t{kLimitMegabytes} << 20;

}  // namespace dravo::rootstores
