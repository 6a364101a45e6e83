#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "l10n/error.h"

namespace dravo::capture {

// A body file being written.
class SpoolFile {
 public:
  virtual ~SpoolFile() = default;
  // Writes all bytes or fails.
  virtual l10n::Result<void> Write(std::string_view bytes) = 0;
  virtual l10n::Result<void> Close() = 0;
};

// Where bodies that outgrow memory are written: the body-file folder of the open workspace.
// Used from many connections at once.
class Spool {
 public:
  virtual ~Spool() = default;
  // A new body file of that name; fails when there is nowhere to write (no open workspace).
  virtual l10n::Result<std::unique_ptr<SpoolFile>> Create(std::string_view name) = 0;
  // Deletes that body file; failures are ignored.
  virtual void Remove(std::string_view name) = 0;
};

}  // namespace dravo::capture
