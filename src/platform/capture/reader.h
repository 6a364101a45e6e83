#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "l10n/error.h"

namespace dravo::capture {

// What one read gave: `size` bytes were placed in the buffer, then the stream may have ended or
// failed. A read of 0 bytes with neither flag only happens for an empty buffer.
struct ReadResult {
  std::size_t size = 0;
  bool end = false;
  std::optional<l10n::Error> error;
};

// A source of bytes read in order, from one thread at a time.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual ReadResult Read(std::span<char> buffer) = 0;
  // Releases the source; reads afterwards fail.
  virtual void Close() {}
};

}  // namespace dravo::capture
