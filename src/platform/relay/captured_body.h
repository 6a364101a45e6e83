#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "domain/traffic/header.h"
#include "platform/capture/body.h"
#include "platform/capture/reader.h"

namespace dravo::relay {

// How long an exchange waits for the upstream transport to finish sending the request body.
inline constexpr std::chrono::seconds kBodySettle{5};
// The most body bytes the mock matcher is shown.
inline constexpr std::size_t kPeekLimit = 256 * 1024;

// The client's request body on its way upstream, feeding its capture with every byte read. The
// transport reads it on its own thread while the exchange may let it go (Finish), after which
// reads fail and nothing more is captured.
class CapturedBody : public capture::Reader {
 public:
  CapturedBody(std::shared_ptr<capture::Reader> source, std::shared_ptr<capture::Body> capture);

  capture::ReadResult Read(std::span<char> buffer) override;
  // The transport is done with the body; the source itself stays open (the client owns it).
  void Close() override;

  // Lets the body go and tells whether it was read to its end.
  bool Finish();
  // Waits until the body is closed or `wait` has passed, then lets it go.
  bool Settle(std::chrono::nanoseconds wait);

 private:
  std::shared_ptr<capture::Reader> source_;
  std::shared_ptr<capture::Body> capture_;
  std::mutex mu_;
  std::condition_variable closed_cv_;
  bool closed_ = false;
  bool detached_ = false;
  bool drained_ = false;
};

// Bytes already read, then the rest of the source.
class ReplayBody : public capture::Reader {
 public:
  ReplayBody(std::string head, std::shared_ptr<capture::Reader> source)
      : head_(std::move(head)), source_(std::move(source)) {}

  capture::ReadResult Read(std::span<char> buffer) override;
  void Close() override { source_->Close(); }

 private:
  std::string head_;
  std::size_t offset_ = 0;
  std::shared_ptr<capture::Reader> source_;
};

// The body offered to the mock matcher, read on the first call and the same bytes on every call
// after: empty without a body, for a content-encoded body, over kPeekLimit or when reading fails.
// The bytes read are put back in front of `request_body` (which must hold `body` and outlive the
// function), so the upstream request still carries the whole body, captured once.
std::function<std::string()> PeekBody(std::shared_ptr<CapturedBody> body,
                                      const traffic::Header& headers,
                                      std::shared_ptr<capture::Reader>& request_body);

}  // namespace dravo::relay
