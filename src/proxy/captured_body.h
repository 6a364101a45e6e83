#pragma once

// Request bodies on their way upstream (internal): the capture that sees every byte read, and
// the replay of bytes read ahead.

#include <memory>
#include <string>

#include "platform/capture/body.h"
#include "proxy/net.h"

namespace dravo::proxy {

// Wraps the client's request body for the life of one exchange: every byte read goes into the
// capture until the body is let go (Finish); reads after that fail.
class CapturedBody final : public BodySource {
 public:
  CapturedBody(BodySource* source, capture::Body& capture, const asio::any_io_executor& executor)
      : source_(source), capture_(capture), done_(executor) {}

  Task<l10n::Result<std::size_t>> Read(std::span<char> buffer) override;
  bool Ended() const override { return drained_; }
  const traffic::Header* Trailers() const override { return source_->Trailers(); }
  // The reader is done with the body; the first call ends a waiting Settle.
  void Close() override { done_.Set(); }
  void Interrupt() override { source_->Interrupt(); }

  // Lets the body go and tells whether it was read to its end.
  bool Finish();
  // Waits until the body was closed or `limit` passed, then lets it go.
  Task<bool> Settle(Duration limit);
  bool drained() const { return drained_; }
  // What is read from now on comes from `source` (bytes read ahead put back in front).
  void Replace(std::unique_ptr<BodySource> source);

 private:
  BodySource* source_;
  std::unique_ptr<BodySource> owned_;
  capture::Body& capture_;
  Event done_;
  bool detached_ = false;
  bool drained_ = false;
  bool reading_ = false;
};

// Bytes already read, then the rest of the source.
class ReplayBody final : public BodySource {
 public:
  ReplayBody(std::string head, BodySource* source) : head_(std::move(head)), source_(source) {}

  Task<l10n::Result<std::size_t>> Read(std::span<char> buffer) override;
  bool Ended() const override { return offset_ >= head_.size() && source_->Ended(); }
  const traffic::Header* Trailers() const override { return source_->Trailers(); }
  void Close() override { source_->Close(); }
  void Interrupt() override { source_->Interrupt(); }

 private:
  std::string head_;
  std::size_t offset_ = 0;
  BodySource* source_;
};

}  // namespace dravo::proxy
