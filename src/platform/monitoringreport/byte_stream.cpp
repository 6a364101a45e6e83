/*
 * Passes blocks to a target sink, at once or gathered in a buffer, and keeps the first error so
 * that later calls return it without reaching the target.
 */
#include "platform/monitoringreport/byte_stream.h"

namespace dravo::monitoringreport {

l10n::Result<void> CountingSink::Write(std::string_view bytes) {
  if (failed_) return std::unexpected(*failed_);
  auto r = target_->Write(bytes);
  if (!r) {
    failed_ = r.error();
    return r;
  }
  bytes_ += static_cast<std::int64_t>(bytes.size());
  return {};
}

BufferedSink::BufferedSink(ByteSink& target, std::size_t capacity)
    : target_(&target), capacity_(capacity > 0 ? capacity : 1) {
  buffer_.reserve(capacity_);
}

l10n::Result<void> BufferedSink::Write(std::string_view bytes) {
  if (failed_) return std::unexpected(*failed_);
  if (buffer_.size() + bytes.size() <= capacity_) {
    buffer_.append(bytes);
    return {};
  }
  if (auto r = Flush(); !r) return r;
  // The buffer is empty by now, so a block that would fill it can go straight on without
  // overtaking earlier bytes.
  if (bytes.size() >= capacity_) return Pass(bytes);
  buffer_.append(bytes);
  return {};
}

// Nothing flushes on destruction, so the last bytes need an explicit call.
l10n::Result<void> BufferedSink::Flush() {
  if (failed_) return std::unexpected(*failed_);
  if (buffer_.empty()) return {};
  auto r = Pass(buffer_);
  buffer_.clear();
  return r;
}

l10n::Result<void> BufferedSink::Pass(std::string_view bytes) {
  auto r = target_->Write(bytes);
  if (!r) failed_ = r.error();
  return r;
}

}  // namespace dravo::monitoringreport
