#include "proxy/captured_body.h"

#include <cstring>

#include "proxy/errors.h"

namespace dravo::proxy {

Task<l10n::Result<std::size_t>> CapturedBody::Read(std::span<char> buffer) {
  if (detached_) co_return std::unexpected(kServerAlreadyResponded);
  reading_ = true;
  auto read = co_await source_->Read(buffer);
  reading_ = false;
  if (detached_) co_return std::unexpected(kServerAlreadyResponded);
  if (read && *read > 0) capture_.Write(std::string_view(buffer.data(), *read));
  if (read && (*read == 0 || source_->Ended())) drained_ = true;
  co_return read;
}

bool CapturedBody::Finish() {
  if (!detached_) {
    detached_ = true;
    // A read waiting for the client would hold up whoever waits for the reader to stop.
    if (reading_) source_->Interrupt();
  }
  return drained_;
}

Task<bool> CapturedBody::Settle(Duration limit) {
  co_await WaitFor(done_, limit);
  co_return Finish();
}

void CapturedBody::Replace(std::unique_ptr<BodySource> source) {
  source_ = source.get();
  owned_ = std::move(source);
}

Task<l10n::Result<std::size_t>> ReplayBody::Read(std::span<char> buffer) {
  if (offset_ < head_.size()) {
    std::size_t n = std::min(buffer.size(), head_.size() - offset_);
    std::memcpy(buffer.data(), head_.data() + offset_, n);
    offset_ += n;
    co_return n;
  }
  co_return co_await source_->Read(buffer);
}

}  // namespace dravo::proxy
