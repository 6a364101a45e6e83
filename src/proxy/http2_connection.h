#pragma once

// One HTTP/2 connection driven by nghttp2 on an event loop (internal; included only by the HTTP/2
// files). The library does the framing; this part reads bytes into it, writes what it wants to
// send, and closes the connection when it is done or idle for too long. The server side
// (http2_session.cpp) and the client side (http2_upstream.cpp) add their streams.

#include <nghttp2/nghttp2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/traffic/header.h"
#include "proxy/any_stream.h"
#include "proxy/async_util.h"
#include "proxy/net.h"

namespace dravo::proxy {

// A wake-up for one waiting coroutine of one event loop; a notification given while nobody waits
// is kept for the next wait.
class Signal {
 public:
  explicit Signal(const asio::any_io_executor& executor)
      : timer_(executor, asio::steady_timer::time_point::max()) {}
  void Notify() {
    pending_ = true;
    timer_.cancel();
  }
  Task<void> Wait() {
    if (!pending_) {
      timer_.expires_at(asio::steady_timer::time_point::max());
      co_await timer_.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    pending_ = false;
  }

 private:
  asio::steady_timer timer_;
  bool pending_ = false;
};

// Header fields as nghttp2 takes them; the texts must outlive the submission.
class HeaderBlock {
 public:
  void Add(std::string name, std::string value);
  // Every field of `header` with a lower-case name, but for those HTTP/2 forbids.
  void AddAll(const traffic::Header& header);
  const nghttp2_nv* data();
  std::size_t size() const { return fields_.size(); }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
  std::vector<nghttp2_nv> nv_;
};

// Whether a field may not appear in an HTTP/2 message (connection-specific fields).
bool ForbiddenInHTTP2(std::string_view lower_name);

class Http2Connection {
 public:
  Http2Connection(AnyStream stream, asio::any_io_executor executor);
  Http2Connection(const Http2Connection&) = delete;
  Http2Connection& operator=(const Http2Connection&) = delete;
  virtual ~Http2Connection();

  // Serves the connection until it ends. `idle` closes it when no stream was open for that long.
  Task<void> Run(Duration idle);

  // There may be frames to send.
  void Wake() { wake_.Notify(); }
  // Ends the connection: a GOAWAY when it is still usable, then the socket closes.
  void Terminate(std::uint32_t code);
  // The socket closes at once.
  void Close() { stream_.Close(); }
  bool dead() const { return dead_; }
  nghttp2_session* session() const { return session_; }
  const asio::any_io_executor& executor() const { return executor_; }
  AnyStream& stream() { return stream_; }
  // The idle limit follows whether streams are open; call when that may have changed.
  void ActivityChanged();

 protected:
  // Whether no stream is open.
  virtual bool Idle() const = 0;
  // The connection ended: every open stream fails.
  virtual void Ended() = 0;

  nghttp2_session* session_ = nullptr;

 private:
  Task<void> ReadLoop();
  Task<void> WriteLoop();

  AnyStream stream_;
  asio::any_io_executor executor_;
  Signal wake_;
  Deadline idle_limit_;
  Duration idle_{};
  bool dead_ = false;
};

}  // namespace dravo::proxy
