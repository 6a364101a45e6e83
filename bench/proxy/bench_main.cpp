// The proxy benchmark's two processes: a loopback origin and the proxy under load.
//
//   dravo_proxy_bench origin PORT THREADS   /small: a 13-byte answer; /stream?bytes=N: N bytes,
//                                           chunked, streamed from one 64 KiB block
//   dravo_proxy_bench proxy PORT            the proxy on 127.0.0.1:PORT, recording into a sink
//                                           that drops every exchange

#include <signal.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "proxy/server.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

std::uint64_t BytesParameter(std::string_view target) {
  auto at = target.find("bytes=");
  if (at == std::string_view::npos) return 0;
  std::uint64_t n = 0;
  std::from_chars(target.data() + at + 6, target.data() + target.size(), n);
  return n;
}

asio::awaitable<void> Serve(tcp::socket socket) {
  static const std::string kSmall =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 13\r\n\r\nHello, world!";
  static const std::string kBlock(64 * 1024, 'x');
  socket.set_option(tcp::no_delay(true));
  beast::flat_buffer buffer;
  while (true) {
    http::request<http::empty_body> request;
    auto [ec, n] =
        co_await http::async_read(socket, buffer, request, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    std::string_view target(request.target().data(), request.target().size());
    if (auto scheme = target.find("://"); scheme != std::string_view::npos) {
      target.remove_prefix(std::min(target.size(), target.find('/', scheme + 3)));
    }
    if (target.starts_with("/stream")) {
      std::uint64_t left = BytesParameter(target);
      std::string head =
          "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
          "Transfer-Encoding: chunked\r\n\r\n";
      auto [hec, hn] = co_await asio::async_write(socket, asio::buffer(head),
                                                  asio::as_tuple(asio::use_awaitable));
      if (hec) co_return;
      char size_line[32];
      while (left > 0) {
        std::size_t piece = std::min<std::uint64_t>(left, kBlock.size());
        int len = std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece);
        std::array<asio::const_buffer, 3> parts{asio::buffer(size_line, len),
                                                asio::buffer(kBlock.data(), piece),
                                                asio::buffer("\r\n", 2)};
        auto [wec, wn] =
            co_await asio::async_write(socket, parts, asio::as_tuple(asio::use_awaitable));
        if (wec) co_return;
        left -= piece;
      }
      auto [lec, ln] = co_await asio::async_write(socket, asio::buffer("0\r\n\r\n", 5),
                                                  asio::as_tuple(asio::use_awaitable));
      if (lec) co_return;
    } else {
      auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(kSmall),
                                                  asio::as_tuple(asio::use_awaitable));
      if (wec) co_return;
    }
    if (!request.keep_alive()) co_return;
  }
}

asio::awaitable<void> Accept(tcp::acceptor& acceptor, asio::io_context& io) {
  while (true) {
    auto [ec, socket] =
        co_await acceptor.async_accept(asio::make_strand(io), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    asio::co_spawn(socket.get_executor(), Serve(std::move(socket)), asio::detached);
  }
}

int RunOrigin(unsigned short port, int threads) {
  asio::io_context io(threads);
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  asio::co_spawn(io, Accept(acceptor, io), asio::detached);
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](auto, int) { io.stop(); });
  std::printf("origin ready on 127.0.0.1:%u\n", port);
  std::fflush(stdout);
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([&] { io.run(); });
  io.run();
  for (auto& t : pool) t.join();
  return 0;
}

int RunProxy(int port) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  dravo::proxy::Options options;
  options.address = "127.0.0.1";
  options.port = port;
  options.sink = [](dravo::traffic::Exchange) {};
  dravo::proxy::Server server(std::move(options));
  if (auto started = server.Start(); !started) {
    std::fprintf(stderr, "proxy: %s\n", started.error().Message().c_str());
    return 1;
  }
  std::printf("proxy ready on %s\n", server.ListenAddress().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&set, &signal);
  (void)server.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  int port = argc > 2 ? std::atoi(argv[2]) : 0;
  if (mode == "origin")
    return RunOrigin(static_cast<unsigned short>(port), argc > 3 ? std::atoi(argv[3]) : 4);
  if (mode == "proxy") return RunProxy(port);
  std::fprintf(stderr, "usage: %s origin PORT [THREADS] | proxy PORT\n", argv[0]);
  return 2;
}
