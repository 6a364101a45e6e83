/*
 * Runs a thread that blocks on the client's connection and requests a stop once the client has
 * gone; a parent token feeds the same stop source. A request with a body starts the watch from the
 * read that reaches its end, one without starts it at once. Stop interrupts the peek, joins the
 * thread and then requests the stop itself.
 */
#include "platform/relay/client_watch.h"

#include <functional>

namespace dravo::relay {

ClientWatch::ClientWatch(WatchedConnection& connection, std::stop_token parent)
    : connection_(connection) {
  if (parent.stop_possible()) {
    parent_.emplace(std::move(parent), std::function<void()>([this] { source_.request_stop(); }));
  }
}

void ClientWatch::Start() {
  std::lock_guard lock(mu_);
  if (started_ || stopped_) return;
  started_ = true;
  thread_ = std::jthread([this] {
    // A pipelined byte stays buffered for the next request; only a client that went away
    // cancels.
    if (connection_.PeekByte() == WatchedConnection::Peek::kClosed) source_.request_stop();
  });
}

void ClientWatch::Stop() {
  bool started;
  {
    std::lock_guard lock(mu_);
    if (!stopped_) {
      stopped_ = true;
      // Sent at most once, and only for a started watch. It also reaches a thread that has not yet
      // entered PeekByte.
      if (started_) connection_.Interrupt();
    }
    started = started_;
  }
  if (started && thread_.joinable()) thread_.join();
  source_.request_stop();
}

capture::ReadResult WatchedBody::Read(std::span<char> buffer) {
  capture::ReadResult r = body_->Read(buffer);
  if (r.end) watch_.Start();
  return r;
}

Watched WatchClient(std::shared_ptr<capture::Reader> body, WatchedConnection& connection,
                    std::stop_token parent) {
  Watched out;
  out.watch = std::make_unique<ClientWatch>(connection, std::move(parent));
  if (body) {
    out.body = std::make_shared<WatchedBody>(std::move(body), *out.watch);
  } else {
    out.watch->Start();
  }
  return out;
}

}  // namespace dravo::relay
