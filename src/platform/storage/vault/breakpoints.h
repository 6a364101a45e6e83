#pragma once

#include <filesystem>
#include <optional>

#include "domain/mocks/breakpoint.h"
#include "l10n/error.h"

namespace dravo::vault {

// A value read from a file together with the failure that made it a fall-back, if any.
template <class T>
struct ReadResult {
  T value;
  std::optional<l10n::Error> error;
};

// Reads a breakpoints file. When it is missing (a not-found failure), unreadable or malformed,
// the value is the enabled list without rules and the error says why; otherwise the rules are
// normalised and those without an identifier, without a stage or with an invalid match are
// dropped.
ReadResult<mocks::Breakpoints> ReadBreakpointsFile(const std::filesystem::path& path);

}  // namespace dravo::vault
