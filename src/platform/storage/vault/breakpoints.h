#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "domain/mocks/breakpoint.h"
#include "l10n/error.h"
#include "platform/storage/vault/problems.h"

namespace dravo::vault {

// A value read from a file together with the failure that made it a fall-back, if any, and the
// parts of the file that were left out.
template <class T>
struct ReadResult {
  T value;
  std::optional<l10n::Error> error;
  std::vector<Problem> problems;
};

// Reads a breakpoints file. When it is missing (a not-found failure), unreadable or malformed,
// the value is the enabled list without rules and the error says why; otherwise the rules are
// normalised and those without an identifier, without a stage or with an invalid match are
// dropped, each with a problem "breakpoint rule {number} skipped: {reason}".
ReadResult<mocks::Breakpoints> ReadBreakpointsFile(const std::filesystem::path& path);

}  // namespace dravo::vault
