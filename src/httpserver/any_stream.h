#pragma once

// A byte stream to a peer, plain TCP or TLS over TCP (internal). It models Asio's stream concepts,
// so the HTTP/1 code is written once for both.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <memory>
#include <utility>
#include <variant>

#include "httpserver/net.h"

namespace dravo::httpserver {

using TLSSocket = beast::ssl_stream<tcp::socket>;

class AnyStream {
 public:
  using executor_type = asio::any_io_executor;

  AnyStream() = default;
  explicit AnyStream(tcp::socket socket)
      : stream_(std::make_unique<tcp::socket>(std::move(socket))) {}
  explicit AnyStream(std::unique_ptr<TLSSocket> tls) : stream_(std::move(tls)) {}

  bool valid() const {
    return std::visit([](const auto& s) { return s != nullptr; }, stream_);
  }
  bool tls() const { return std::holds_alternative<std::unique_ptr<TLSSocket>>(stream_); }
  TLSSocket* tls_socket() {
    auto* p = std::get_if<std::unique_ptr<TLSSocket>>(&stream_);
    return p ? p->get() : nullptr;
  }

  tcp::socket& socket() {
    return std::visit(
        [](auto& s) -> tcp::socket& {
          if constexpr (std::is_same_v<std::decay_t<decltype(*s)>, tcp::socket>) {
            return *s;
          } else {
            return s->next_layer();
          }
        },
        stream_);
  }

  executor_type get_executor() { return socket().get_executor(); }

  // Every read acknowledges what it brought at once rather than after the delayed-ACK timer. A
  // peer that sends a head and its body in two writes holds the second back (Nagle) until the
  // first is acknowledged, which costs up to 40 ms per response otherwise.
  void AckAtOnce() { ack_at_once_ = true; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(error_code, std::size_t)>(
        [this](auto handler, const MutableBuffers& b) {
          if (!ack_at_once_) {
            std::visit([&](auto& s) { s->async_read_some(b, std::move(handler)); }, stream_);
            return;
          }
          // The socket, not this stream: it stays where it is when the stream is moved.
          tcp::socket* under = &socket();
          asio::async_compose<decltype(handler), void(error_code, std::size_t)>(
              [this, under, b, started = false](auto& self, error_code ec = {},
                                                std::size_t n = 0) mutable {
                if (!started) {
                  started = true;
                  std::visit([&](auto& s) { s->async_read_some(b, std::move(self)); }, stream_);
                  return;
                }
                // The kernel leaves quick-ACK mode on its own, so it is asked after every read.
                if (n > 0) {
                  const int on = 1;
                  ::setsockopt(under->native_handle(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
                }
                self.complete(ec, n);
              },
              handler, *under);
        },
        token, buffers);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& b) {
          std::visit([&](auto& s) { s->async_write_some(b, std::move(handler)); }, stream_);
        },
        token, buffers);
  }

  // Cancels every operation in progress; the stream stays open.
  void Cancel() {
    error_code ignored;
    if (valid()) socket().cancel(ignored);
  }
  // Closes both directions at once, without a TLS close notification.
  void Close() {
    error_code ignored;
    if (!valid()) return;
    socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
  }

 private:
  std::variant<std::unique_ptr<tcp::socket>, std::unique_ptr<TLSSocket>> stream_;
  bool ack_at_once_ = false;
};

}  // namespace dravo::httpserver
