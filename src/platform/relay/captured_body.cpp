/*
 * Passes a client's request body upstream while copying it into a capture, and can show a small
 * enough body to a matcher beforehand. Bytes flow from the source through CapturedBody, which
 * captures them, and on to PeekBody or the transport. ReplayBody sits above the capture and serves
 * again what PeekBody took, so replayed bytes are not captured twice. One mutex guards the three
 * flags, so one thread can read while another settles the body.
 */
#include "platform/relay/captured_body.h"

#include <algorithm>
#include <cstring>

#include "base/utf8.h"
#include "platform/relay/errors.h"

namespace dravo::relay {
namespace {

// Content-Encoding, trimmed, is empty or "identity".
bool IdentityEncoding(const traffic::Header& headers) {
  std::string value = headers.Get("Content-Encoding");
  std::string_view coding = value;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!coding.empty() && blank(coding.front())) coding.remove_prefix(1);
  while (!coding.empty() && blank(coding.back())) coding.remove_suffix(1);
  return coding.empty() || base::utf8::EqualFold(coding, "identity");
}

}  // namespace

CapturedBody::CapturedBody(std::shared_ptr<capture::Reader> source,
                           std::shared_ptr<capture::Body> capture)
    : source_(std::move(source)), capture_(std::move(capture)) {}

capture::ReadResult CapturedBody::Read(std::span<char> buffer) {
  {
    std::lock_guard lock(mu_);
    if (detached_) return {0, false, kServerAlreadyResponded};
  }
  // Outside the lock: a slow client must not hold up Finish.
  capture::ReadResult r = source_->Read(buffer);
  std::lock_guard lock(mu_);
  // Checked again because Finish may have run during the source read: those bytes still reach the
  // caller but not the capture.
  if (!detached_ && r.size > 0) capture_->Write(std::string_view(buffer.data(), r.size));
  if (r.end) drained_ = true;
  return r;
}

void CapturedBody::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  closed_cv_.notify_all();
}

bool CapturedBody::Finish() {
  std::lock_guard lock(mu_);
  detached_ = true;
  return drained_;
}

bool CapturedBody::Settle(std::chrono::nanoseconds wait) {
  {
    std::unique_lock lock(mu_);
    // The predicate makes an earlier Close end the wait at once. The scope closes before Finish,
    // which takes the same non-recursive mutex.
    closed_cv_.wait_for(lock, wait, [this] { return closed_; });
  }
  return Finish();
}

capture::ReadResult ReplayBody::Read(std::span<char> buffer) {
  if (offset_ < head_.size()) {
    std::size_t n = std::min(buffer.size(), head_.size() - offset_);
    std::memcpy(buffer.data(), head_.data() + offset_, n);
    offset_ += n;
    // The end stays false even when the head is the whole body; the next Read gets it from the
    // source.
    return {n, false, std::nullopt};
  }
  return source_->Read(buffer);
}

std::function<std::string()> PeekBody(std::shared_ptr<CapturedBody> body,
                                      const traffic::Header& headers,
                                      std::shared_ptr<capture::Reader>& request_body) {
  struct State {
    std::once_flag once;
    std::string bytes;
  };
  auto state = std::make_shared<State>();
  bool identity = IdentityEncoding(headers);
  return [state, body = std::move(body), identity, slot = &request_body] {
    std::call_once(state->once, [&] {
      if (!body || !identity) return;
      std::string head;
      bool failed = false;
      std::string buffer(32 * 1024, '\0');
      while (head.size() <= kPeekLimit) {
        // One byte past the limit tells a full body from one too long: after 260,000 bytes, at
        // most 2,145 more are asked for.
        std::size_t want = std::min(buffer.size(), kPeekLimit + 1 - head.size());
        capture::ReadResult r = body->Read(std::span<char>(buffer.data(), want));
        head.append(buffer.data(), r.size);
        if (r.error) {
          failed = true;
          break;
        }
        if (r.end) break;
      }
      bool usable = !failed && head.size() <= kPeekLimit;
      if (usable) state->bytes = head;
      *slot = std::make_shared<ReplayBody>(std::move(head), body);
    });
    return state->bytes;
  };
}

}  // namespace dravo::relay
