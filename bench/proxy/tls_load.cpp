// HTTPS load through the proxy: a CONNECT shim for load tools that speak no proxy protocol, and a
// client that measures new TLS connections per second.

#include <signal.h>

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/logging/spawn.h"

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::string_view kEstablished = "HTTP/1.1 200 Connection Established\r\n\r\n";

tcp::endpoint Loopback(unsigned short port) { return {asio::ip::make_address("127.0.0.1"), port}; }

// Opens a CONNECT tunnel to `target` through the proxy; false when the proxy refused.
asio::awaitable<bool> Connect(tcp::socket& socket, unsigned short proxy_port,
                              const std::string& target) {
  auto [ec] =
      co_await socket.async_connect(Loopback(proxy_port), asio::as_tuple(asio::use_awaitable));
  if (ec) co_return false;
  socket.set_option(tcp::no_delay(true));
  std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
  auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(request),
                                              asio::as_tuple(asio::use_awaitable));
  if (wec) co_return false;
  std::array<char, kEstablished.size()> reply;
  auto [rec, rn] =
      co_await asio::async_read(socket, asio::buffer(reply), asio::as_tuple(asio::use_awaitable));
  co_return !rec && std::string_view(reply.data(), rn) == kEstablished;
}

asio::awaitable<void> Copy(tcp::socket& from, tcp::socket& to) {
  std::array<char, 64 * 1024> chunk;
  while (true) {
    auto [ec, n] =
        co_await from.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    if (n > 0) {
      auto [wec, wn] = co_await asio::async_write(to, asio::buffer(chunk.data(), n),
                                                  asio::as_tuple(asio::use_awaitable));
      if (wec) break;
    }
    if (ec) break;
  }
  error_code ignored;
  to.shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> Shim(tcp::socket client, unsigned short proxy_port, std::string target) {
  using namespace asio::experimental::awaitable_operators;
  client.set_option(tcp::no_delay(true));
  tcp::socket upstream(client.get_executor());
  if (proxy_port == 0) {
    // No proxy: a plain relay to the target, to tell the relay's own cost.
    auto port = static_cast<unsigned short>(std::stoi(target.substr(target.rfind(':') + 1)));
    auto [ec] =
        co_await upstream.async_connect(Loopback(port), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    upstream.set_option(tcp::no_delay(true));
  } else if (!co_await Connect(upstream, proxy_port, target)) {
    co_return;
  }
  co_await (Copy(client, upstream) && Copy(upstream, client));
}

// One TLS connection and one request on it; true when the answer came.
asio::awaitable<bool> OneConnection(ssl::context& tls, unsigned short port,
                                    unsigned short proxy_port) {
  auto executor = co_await asio::this_coro::executor;
  ssl::stream<tcp::socket> stream(executor, tls);
  std::string authority = "localhost:" + std::to_string(port);
  if (proxy_port) {
    if (!co_await Connect(stream.next_layer(), proxy_port, authority)) co_return false;
  } else {
    auto [ec] = co_await stream.next_layer().async_connect(Loopback(port),
                                                           asio::as_tuple(asio::use_awaitable));
    if (ec) co_return false;
  }
  SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
  auto [hec] = co_await stream.async_handshake(ssl::stream_base::client,
                                               asio::as_tuple(asio::use_awaitable));
  if (hec) co_return false;
  std::string request =
      "GET /small HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n";
  auto [wec, wn] = co_await asio::async_write(stream, asio::buffer(request),
                                              asio::as_tuple(asio::use_awaitable));
  if (wec) co_return false;
  std::string answer;
  std::array<char, 4096> chunk;
  while (answer.find("Hello, world!") == std::string::npos) {
    auto [rec, n] =
        co_await stream.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    answer.append(chunk.data(), n);
    if (rec) break;
  }
  co_return answer.find("Hello, world!") != std::string::npos;
}

// Requests on one kept TLS connection until `end`; counts the answers.
asio::awaitable<void> KeepAlive(ssl::context& tls, unsigned short port, unsigned short proxy_port,
                                std::chrono::steady_clock::time_point end, std::atomic<long>& done,
                                std::atomic<long>& failed) {
  auto executor = co_await asio::this_coro::executor;
  ssl::stream<tcp::socket> stream(executor, tls);
  std::string authority = "localhost:" + std::to_string(port);
  if (proxy_port) {
    if (!co_await Connect(stream.next_layer(), proxy_port, authority)) {
      ++failed;
      co_return;
    }
  } else {
    auto [ec] = co_await stream.next_layer().async_connect(Loopback(port),
                                                           asio::as_tuple(asio::use_awaitable));
    if (ec) {
      ++failed;
      co_return;
    }
    stream.next_layer().set_option(tcp::no_delay(true));
  }
  SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
  auto [hec] = co_await stream.async_handshake(ssl::stream_base::client,
                                               asio::as_tuple(asio::use_awaitable));
  if (hec) {
    ++failed;
    co_return;
  }
  const std::string request = "GET /small HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
  std::string pending;
  std::array<char, 4096> chunk;
  while (std::chrono::steady_clock::now() < end) {
    auto [wec, wn] = co_await asio::async_write(stream, asio::buffer(request),
                                                asio::as_tuple(asio::use_awaitable));
    if (wec) break;
    // Each answer ends with the 13-byte body.
    std::size_t at;
    while ((at = pending.find("Hello, world!")) == std::string::npos) {
      auto [rec, n] =
          co_await stream.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
      pending.append(chunk.data(), n);
      if (rec) {
        ++failed;
        co_return;
      }
    }
    pending.erase(0, at + 13);
    ++done;
  }
}

}  // namespace

int RunKeepAlive(unsigned short port, int seconds, int connections, unsigned short proxy_port) {
  ssl::context tls(ssl::context::tls_client);
  tls.set_verify_mode(ssl::verify_none);
  static constexpr unsigned char kHTTP1[] = "\x08http/1.1";
  SSL_CTX_set_alpn_protos(tls.native_handle(), kHTTP1, sizeof kHTTP1 - 1);
  int threads = std::max(1, std::min(connections, 4));
  asio::io_context io(threads);
  std::atomic<long> done{0}, failed{0};
  auto start = std::chrono::steady_clock::now();
  auto end = start + std::chrono::seconds(seconds);
  for (int i = 0; i < connections; ++i) {
    dravo::logging::Spawn(asio::make_strand(io),
                          KeepAlive(tls, port, proxy_port, end, done, failed));
  }
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([&] { io.run(); });
  io.run();
  for (auto& t : pool) t.join();
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.0f requests/s (%ld in %.1f s on %d connections, %ld failed)\n", done / elapsed,
              done.load(), elapsed, connections, failed.load());
  return 0;
}

int RunTunnel(unsigned short port, unsigned short proxy_port, std::string target, int threads) {
  asio::io_context io(threads);
  tcp::acceptor acceptor(io, Loopback(port));
  dravo::logging::Spawn(io, [&]() -> asio::awaitable<void> {
    while (true) {
      auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(io),
                                                         asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      auto executor = socket.get_executor();
      dravo::logging::Spawn(executor, Shim(std::move(socket), proxy_port, target));
    }
  });
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](auto, int) { io.stop(); });
  std::printf("tunnel ready on 127.0.0.1:%u\n", port);
  std::fflush(stdout);
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([&] { io.run(); });
  io.run();
  for (auto& t : pool) t.join();
  return 0;
}

int RunHandshakes(unsigned short port, int seconds, int concurrency, unsigned short proxy_port) {
  ssl::context tls(ssl::context::tls_client);
  tls.set_verify_mode(ssl::verify_none);
  // Every connection makes a full handshake: no session is resumed.
  SSL_CTX_set_session_cache_mode(tls.native_handle(), SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(tls.native_handle(), SSL_OP_NO_TICKET);
  int threads = std::max(1, std::min(concurrency, 4));
  asio::io_context io(threads);
  std::atomic<long> done{0}, failed{0};
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (int i = 0; i < concurrency; ++i) {
    dravo::logging::Spawn(asio::make_strand(io), [&]() -> asio::awaitable<void> {
      while (std::chrono::steady_clock::now() < end) {
        bool ok = co_await OneConnection(tls, port, proxy_port);
        (ok ? done : failed)++;
      }
    });
  }
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([&] { io.run(); });
  io.run();
  for (auto& t : pool) t.join();
  std::printf("%.0f connections/s (%ld in %d s, %ld failed)\n", static_cast<double>(done) / seconds,
              done.load(), seconds, failed.load());
  return 0;
}
