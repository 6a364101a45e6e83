#pragma once

// One HTTP/2 connection driven by nghttp2 on an event loop (internal; included only by the HTTP/2
// files). The library does the framing; this class reads bytes into it, writes what it wants to
// send, and closes the connection when it is done or idle for too long. The server side
// (http2_session.cpp) and the client side (http2_upstream.cpp) add their streams.

#include <nghttp2/nghttp2.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/traffic/header.h"
#include "httpserver/any_stream.h"
#include "httpserver/async_util.h"
#include "httpserver/net.h"
#include "l10n/error.h"

namespace dravo::httpserver {

// A wake-up for one waiting coroutine of one event loop; a notification given while nobody waits
// is kept for the next wait.
class Signal {
 public:
  explicit Signal(const asio::any_io_executor& executor) : executor_(executor) {}
  void Notify() {
    pending_ = true;
    // The timer's service takes a lock: only a waiter is woken through it.
    if (waiting_) timer_->cancel();
  }
  Task<void> Wait() {
    if (!pending_) {
      // Made on the first wait: many signals are never waited for.
      if (!timer_) timer_.emplace(executor_);
      timer_->expires_at(asio::steady_timer::time_point::max());
      waiting_ = true;
      co_await timer_->async_wait(asio::as_tuple(asio::use_awaitable));
      waiting_ = false;
    }
    pending_ = false;
  }

 private:
  asio::any_io_executor executor_;
  std::optional<asio::steady_timer> timer_;
  bool pending_ = false;
  bool waiting_ = false;
};

// Header fields as nghttp2 takes them, their texts gathered in one buffer; the library copies
// them when the block is submitted.
class HeaderBlock {
 public:
  void Add(std::string_view name, std::string_view value);
  // Every field of `header` with a lower-case name, but for those HTTP/2 forbids and the one
  // named exactly `skip`.
  void AddAll(const traffic::Header& header, std::string_view skip = {});
  const nghttp2_nv* data();
  std::size_t size() const { return fields_.size(); }

 private:
  struct Field {
    std::size_t name, name_size, value, value_size;  // offsets into text_
  };
  std::string text_;
  std::vector<Field> fields_;
  std::vector<nghttp2_nv> nv_;
};

// Whether a field may not appear in an HTTP/2 message (connection-specific fields).
bool ForbiddenInHTTP2(std::string_view lower_name);

// The window each stream offers the peer; the connection's is larger.
inline constexpr std::int32_t kHTTP2StreamWindow = 1 << 20;

// What the library calls back for the frames it receives.
struct HTTP2Callbacks {
  nghttp2_on_begin_headers_callback begin_headers;
  nghttp2_on_header_callback header;
  nghttp2_on_frame_recv_callback frame_recv;
  nghttp2_on_data_chunk_recv_callback data_chunk;
  nghttp2_on_stream_close_callback stream_close;
};

inline std::string_view HTTP2Text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

class HTTP2Connection {
 public:
  HTTP2Connection(AnyStream stream, asio::any_io_executor executor);
  HTTP2Connection(const HTTP2Connection&) = delete;
  HTTP2Connection& operator=(const HTTP2Connection&) = delete;
  virtual ~HTTP2Connection();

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

  // Stream operations that queue frames; no-ops once the connection has ended.
  // `n` bytes of stream `id` were taken by its reader: the peer may send that much more.
  void Consumed(std::int32_t id, std::size_t n);
  void Reset(std::int32_t id, std::uint32_t code);
  // A deferred body of stream `id` has data again.
  void Resume(std::int32_t id);

 protected:
  // Whether no stream is open.
  virtual bool Idle() const = 0;
  // The connection ended: every open stream fails.
  virtual void Ended() = 0;

  // Makes the library's session, the server or the client side, with `this` as the callbacks'
  // user data, and queues the SETTINGS frame. Received DATA is acknowledged only as the streams
  // consume it.
  l10n::Result<void> OpenSession(bool server, const HTTP2Callbacks& callbacks,
                                 std::span<const nghttp2_settings_entry> settings);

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

}  // namespace dravo::httpserver
