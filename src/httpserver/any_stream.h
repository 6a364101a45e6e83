#pragma once

// A byte stream to a peer, plain TCP or TLS over TCP (internal). It models Asio's stream concepts,
// so the HTTP/1 code is written once for both.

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

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(error_code, std::size_t)>(
        [this](auto handler, const MutableBuffers& b) {
          std::visit([&](auto& s) { s->async_read_some(b, std::move(handler)); }, stream_);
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
};

}  // namespace dravo::httpserver
