#pragma once

// The byte streams the CSV of checks passes through: the file it goes to, the spooled rows of a
// part read back, a buffer in front of either and a counter of what a sink took.

#include <cstddef>
#include <cstdint>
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

// Counts what the target took. Its first failure sticks, so that bytes after a lost block never
// reach the target and a summary cannot describe an incomplete output as written.
class CountingSink final : public ByteSink {
 public:
  explicit CountingSink(ByteSink& target) : target_(&target) {}

  l10n::Result<void> Write(std::string_view bytes) override;
  std::int64_t Bytes() const { return bytes_; }
  const std::optional<l10n::Error>& Failed() const { return failed_; }

 private:
  ByteSink* target_;
  std::int64_t bytes_ = 0;
  std::optional<l10n::Error> failed_;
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
