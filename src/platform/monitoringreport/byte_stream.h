#pragma once

// The byte streams the CSV of checks passes through: the file it goes to, the spooled rows of a
// part read back, and a buffer in front of either.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "l10n/error.h"

namespace dravo::monitoringreport {

// Where bytes go, from one thread at a time. A failed write may have taken part of the bytes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual l10n::Result<void> Write(std::string_view bytes) = 0;
};

// Bytes read in order, from one thread at a time; a read of 0 bytes into a non-empty buffer is
// the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual l10n::Result<std::size_t> Read(std::span<char> buffer) = 0;
};

// A buffer of fixed capacity in front of a sink. The first failure of the sink sticks: every
// later Write and Flush returns it, so a lost block can never be followed by a good one.
class BufferedSink final : public ByteSink {
 public:
  BufferedSink(ByteSink& target, std::size_t capacity);

  l10n::Result<void> Write(std::string_view bytes) override;
  l10n::Result<void> Flush();
  std::size_t Capacity() const { return capacity_; }

 private:
  l10n::Result<void> Pass(std::string_view bytes);

  ByteSink* target_;
  std::size_t capacity_;
  std::string buffer_;
  std::optional<l10n::Error> failed_;
};

}  // namespace dravo::monitoringreport
