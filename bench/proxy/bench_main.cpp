// The proxy benchmark's two processes: a loopback origin and the proxy under load.
//
//   dravo_proxy_bench origin PORT THREADS   /small: a 13-byte answer; /json: a 19-byte JSON one;
//                                           /sixty: a 60-byte one;
//   /stream?bytes=N: N bytes,
//                                           chunked, streamed from one 64 KiB block
//   dravo_proxy_bench origin PORT THREADS CERT KEY
//                                           the same over TLS (HTTP/1.1)
//   dravo_proxy_bench proxy PORT [CA_DIR UPSTREAM_ROOTS]
//                                           the proxy on 127.0.0.1:PORT, recording into a sink
//                                           that drops every exchange; with a root authority
//                                           in CA_DIR it intercepts TLS and trusts the PEM
//                                           certificates in UPSTREAM_ROOTS upstream
//   dravo_proxy_bench record PORT FOLDER [pool] [CA_DIR UPSTREAM_ROOTS]
//                                           the proxy recording into a workspace database in
//                                           FOLDER through the program's own recorder, with
//                                           the program's owner lookup and stub responder;
//                                           "pool" asks the responder on the blocking pool
//                                           for every request and never takes an owner that
//                                           is at hand (what the skipped hops cost); with a
//                                           root authority it intercepts TLS as "proxy" does
//   dravo_proxy_bench record-contracts PORT FOLDER
//                                           the same, with the live contract analysis a
//                                           workspace session runs on what is recorded
//   dravo_proxy_bench stub PORT [FOLDER]
//                                           the proxy answering every request with a stub: the
//                                           mock server benchmark's 37-byte JSON answer from
//                                           memory; into a sink that drops every exchange, or
//                                           recorded into a workspace database in FOLDER
//   With HEAP_LOG set, "record" and "stub" write the heap in use (malloc's count of allocated
//   bytes, mapped blocks included) to that file every 100 ms, with SQLite's share of it (its
//   page caches): "SECONDS BYTES SQLITE_BYTES" a line.
//   dravo_proxy_bench tunnel PORT PROXY_PORT TARGET THREADS
//                                           for tools that speak no proxy protocol: every
//                                           connection to PORT becomes a CONNECT tunnel to TARGET
//                                           (a plain relay to TARGET when PROXY_PORT is 0)
//   dravo_proxy_bench handshakes PORT SECONDS CONCURRENCY [PROXY_PORT]
//                                           new TLS connections per second to 127.0.0.1:PORT,
//                                           one request each (through CONNECT when PROXY_PORT)
//   dravo_proxy_bench keepalive PORT SECONDS CONNECTIONS [PROXY_PORT]
//                                           HTTP/1.1 requests per second on kept TLS connections

#include <malloc.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/contracts/contract_analyzer.h"
#include "app/traffic/traffic_monitor.h"
#include "base/context.h"
#include "base/event_hub.h"
#include "bench/stop_signals.h"
#include "platform/certs/authority.h"
#include "platform/certs/issuer.h"
#include "platform/logging/spawn.h"
#include "platform/memory/memory.h"
#include "platform/procinfo/resolver.h"
#include "platform/storage/sqlite/contract_repository.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_repository.h"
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

namespace ssl = asio::ssl;

template <class Stream>
asio::awaitable<void> Serve(Stream& socket) {
  static const std::string kSmall =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 13\r\n\r\nHello, world!";
  static const std::string kJSON =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 19\r\n\r\n"
      R"({"id":7,"name":"x"})";
  static const std::string kSixty =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 60\r\n\r\n" +
      std::string(60, 's');
  static const std::string kBlock(64 * 1024, 'x');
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
      const std::string& answer = target.starts_with("/json")    ? kJSON
                                  : target.starts_with("/sixty") ? kSixty
                                                                 : kSmall;
      auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(answer),
                                                  asio::as_tuple(asio::use_awaitable));
      if (wec) co_return;
    }
    if (!request.keep_alive()) co_return;
  }
}

asio::awaitable<void> ServeConnection(tcp::socket socket, ssl::context* tls) {
  socket.set_option(tcp::no_delay(true));
  if (!tls) {
    co_await Serve(socket);
    co_return;
  }
  ssl::stream<tcp::socket> stream(std::move(socket), *tls);
  auto [ec] = co_await stream.async_handshake(ssl::stream_base::server,
                                              asio::as_tuple(asio::use_awaitable));
  if (ec) co_return;
  co_await Serve(stream);
}

asio::awaitable<void> Accept(tcp::acceptor& acceptor, asio::io_context& io, ssl::context* tls) {
  while (true) {
    auto [ec, socket] =
        co_await acceptor.async_accept(asio::make_strand(io), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    auto executor = socket.get_executor();
    dravo::logging::Spawn(executor, ServeConnection(std::move(socket), tls));
  }
}

int RunOrigin(unsigned short port, int threads, const char* cert, const char* key) {
  asio::io_context io(threads);
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  std::optional<ssl::context> tls;
  if (cert && key) {
    tls.emplace(ssl::context::tls_server);
    tls->use_certificate_chain_file(cert);
    tls->use_private_key_file(key, ssl::context::pem);
  }
  dravo::logging::Spawn(io, Accept(acceptor, io, tls ? &*tls : nullptr));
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

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The heap in use, sampled to the file HEAP_LOG names while it lives: what the allocator holds
// for the program, not the pages the kernel still maps.
class HeapLog {
 public:
  HeapLog() {
    const char* path = std::getenv("HEAP_LOG");
    if (!path || !*path) return;
    sampler_ = std::jthread([path = std::string(path)](std::stop_token stop) {
      std::FILE* out = std::fopen(path.c_str(), "w");
      if (!out) return;
      const auto start = std::chrono::steady_clock::now();
      while (!stop.stop_requested()) {
        struct mallinfo2 info = mallinfo2();
        double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(out, "%.2f %zu %lld\n", at, info.uordblks + info.hblkhd,
                     static_cast<long long>(sqlite3_memory_used()));
        std::fflush(out);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      std::fclose(out);
    });
  }

 private:
  std::jthread sampler_;
};

// Runs the proxy until SIGINT or SIGTERM.
int Serve(dravo::proxy::Options options, sigset_t& set) {
  dravo::proxy::Server server(std::move(options));
  if (auto started = server.Start(); !started) {
    std::fprintf(stderr, "proxy: %s\n", started.error().Message().c_str());
    return 1;
  }
  std::printf("proxy ready on %s\n", server.ListenAddress().c_str());
  std::fflush(stdout);
  dravo::bench::WaitForStopSignal(set);
  (void)server.Stop();
  return 0;
}

// TLS interception with leaves of the root authority in CA_DIR, trusting the PEM certificates in
// UPSTREAM_ROOTS upstream; false after saying why it could not be set up.
bool Intercept(dravo::proxy::Options& options, const char* ca_dir, const char* upstream_roots) {
  auto authority = dravo::certs::LoadOrCreate(ca_dir);
  if (!authority) {
    std::fprintf(stderr, "proxy: %s\n", authority.error().Message().c_str());
    return false;
  }
  auto issuer = dravo::certs::Issuer::New(*authority);
  if (!issuer) {
    std::fprintf(stderr, "proxy: %s\n", issuer.error().Message().c_str());
    return false;
  }
  options.issuer = *issuer;
  options.upstream_tls = dravo::proxy::TLSClientConfig{ReadFile(upstream_roots)};
  return true;
}

// The workspace database in FOLDER; none after saying why it could not be opened.
std::optional<dravo::sqlite::Database> OpenWorkspace(const dravo::base::Context& ctx,
                                                     const char* folder) {
  auto db = dravo::sqlite::Database::Open(
      ctx, dravo::sqlite::DefaultOptions(std::string(folder) + "/workspace.db"));
  if (!db) {
    std::fprintf(stderr, "proxy: %s\n", db.error().Message().c_str());
    return std::nullopt;
  }
  return std::move(*db);
}

// Exchanges go to the program's recorder, and wait for its room as the program's do.
void RecordInto(dravo::proxy::Options& options, dravo::app::TrafficMonitor& monitor) {
  options.sink = [&monitor](dravo::traffic::Exchange e) { monitor.Accept(std::move(e)); };
  options.room = [&monitor](std::function<void()> ready) {
    return monitor.WhenRoom(std::move(ready));
  };
}

int RunRecordingProxy(int port, const char* folder, bool pool, const char* ca_dir,
                      const char* upstream_roots, bool contracts = false) {
  sigset_t set = dravo::bench::BlockStopSignals();
  const dravo::base::Context ctx;
  auto db = OpenWorkspace(ctx, folder);
  if (!db) return 1;
  auto exchanges = std::make_shared<dravo::sqlite::ExchangeRepository>(*db);
  // As a workspace session runs it: the live contract analysis hears the recorder's batches;
  // without it the recorder announces nothing.
  auto events = contracts ? std::make_shared<dravo::base::EventHub>() : nullptr;
  dravo::app::TrafficMonitor monitor(exchanges, dravo::logging::Logger(), {},
                                     {.hub = events, .workspace = "bench"});
  dravo::sqlite::ContractRepository contract_store(*db);
  std::unique_ptr<dravo::app::ContractAnalyzer> analyzer;
  dravo::base::Subscription analyzed;
  if (contracts) {
    dravo::app::ContractAnalyzerDeps deps;
    deps.repository = &contract_store;
    deps.embedded = [&](const dravo::base::Context& within,
                        const std::vector<dravo::traffic::EmbeddedJSONMark>& marks) {
      return exchanges->MarkEmbeddedJSON(within, marks);
    };
    deps.open = [](const dravo::app::BodySource& source)
        -> dravo::l10n::Result<std::unique_ptr<dravo::app::BodyStream>> {
      static const dravo::bodyfiles::Store kNoFiles{std::filesystem::path()};
      return dravo::app::OpenBody(kNoFiles, source);
    };
    analyzer = dravo::app::NewContractAnalyzer(deps);
    analyzed = events->Subscribe<dravo::app::ExchangesRecorded>(
        [&](const dravo::app::ExchangesRecorded& saved) { analyzer->Offer(saved.records); });
    analyzer->Start(ctx);
  }
  std::jthread writer([&] { monitor.Run(ctx); });
  HeapLog heap;
  dravo::proxy::Options options;
  options.address = "127.0.0.1";
  options.port = port;
  RecordInto(options, monitor);
  // As the program asks them: the local program behind each client connection, and stubs from
  // a workspace that has no mock rule.
  dravo::procinfo::Resolver owners;
  options.owner = [&](std::string_view client) {
    auto owner = owners.Lookup(client);
    return owner ? owner->name : std::string();
  };
  options.respond = [](const dravo::proxy::StubRequest&, dravo::proxy::StubAnswer answer) {
    answer(std::nullopt);
  };
  if (!pool) {
    options.known_owner = [&](std::string_view client) -> std::optional<std::string> {
      std::optional<dravo::procinfo::Owner> owner;
      if (!owners.TryLookup(client, owner)) return std::nullopt;
      return owner ? owner->name : std::string();
    };
    options.may_respond = [] { return false; };
  }
  if (ca_dir && upstream_roots && !Intercept(options, ca_dir, upstream_roots)) return 1;
  int code = Serve(std::move(options), set);
  monitor.Stop();
  if (analyzer) analyzer->Stop();
  return code;
}

class BytesReader final : public dravo::proxy::BodyReader {
 public:
  explicit BytesReader(std::string_view bytes) : left_(bytes) {}
  dravo::l10n::Result<std::size_t> Read(std::span<char> buffer) override {
    std::size_t n = std::min(buffer.size(), left_.size());
    std::copy_n(left_.data(), n, buffer.data());
    left_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view left_;
};

// Every request answered by one stub, as a mock rule of the program answers it, the body opened
// for each answer.
dravo::proxy::Options StubbingOptions(int port) {
  static const std::string kBody = R"({"id":1,"name":"Ada","active":true})";
  dravo::proxy::Options options;
  options.address = "127.0.0.1";
  options.port = port;
  options.sink = [](dravo::traffic::Exchange) {};
  options.respond = [](const dravo::proxy::StubRequest&, dravo::proxy::StubAnswer answer) {
    answer(dravo::proxy::Stub{.id = "small",
                              .name = "small",
                              .set_id = "",
                              .set_name = "",
                              .status = 200,
                              .headers = {{"Content-Type", "application/json"}},
                              .open = []() -> dravo::l10n::Result<dravo::proxy::OpenedBody> {
                                return dravo::proxy::OpenedBody{
                                    .reader = std::make_unique<BytesReader>(kBody),
                                    .size = static_cast<std::int64_t>(kBody.size())};
                              },
                              .delay = {}});
  };
  options.may_respond = [] { return true; };
  // As the program asks its mock rules: on the loop, unless ON_POOL is set.
  const char* on_pool = std::getenv("ON_POOL");
  options.respond_on_loop = !(on_pool && *on_pool);
  return options;
}

int RunStubProxy(int port, const char* folder) {
  sigset_t set = dravo::bench::BlockStopSignals();
  dravo::proxy::Options options = StubbingOptions(port);
  if (!folder) return Serve(std::move(options), set);
  const dravo::base::Context ctx;
  auto db = OpenWorkspace(ctx, folder);
  if (!db) return 1;
  auto exchanges = std::make_shared<dravo::sqlite::ExchangeRepository>(*db);
  dravo::app::TrafficMonitor monitor(exchanges, dravo::logging::Logger());
  std::jthread writer([&] { monitor.Run(ctx); });
  RecordInto(options, monitor);
  HeapLog heap;
  int code = Serve(std::move(options), set);
  monitor.Stop();
  return code;
}

int RunProxy(int port, const char* ca_dir, const char* upstream_roots) {
  sigset_t set = dravo::bench::BlockStopSignals();
  dravo::proxy::Options options;
  options.address = "127.0.0.1";
  options.port = port;
  options.sink = [](dravo::traffic::Exchange) {};
  if (ca_dir && upstream_roots && !Intercept(options, ca_dir, upstream_roots)) return 1;
  return Serve(std::move(options), set);
}

}  // namespace

int RunTunnel(unsigned short port, unsigned short proxy_port, std::string target, int threads);
int RunHandshakes(unsigned short port, int seconds, int concurrency, unsigned short proxy_port);
int RunKeepAlive(unsigned short port, int seconds, int connections, unsigned short proxy_port);

int main(int argc, char** argv) {
  // As the programs do.
  dravo::memory::TrimFreedMemoryAsItIsFreed();
  std::string mode = argc > 1 ? argv[1] : "";
  int port = argc > 2 ? std::atoi(argv[2]) : 0;
  auto arg = [&](int i) -> const char* { return argc > i ? argv[i] : nullptr; };
  if (mode == "origin") {
    return RunOrigin(static_cast<unsigned short>(port), argc > 3 ? std::atoi(argv[3]) : 4, arg(4),
                     arg(5));
  }
  if (mode == "proxy") return RunProxy(port, arg(3), arg(4));
  if (mode == "record" && argc > 3) {
    const bool pool = arg(4) && std::string_view(arg(4)) == "pool";
    return RunRecordingProxy(port, argv[3], pool, arg(pool ? 5 : 4), arg(pool ? 6 : 5));
  }
  if (mode == "record-contracts" && argc > 3) {
    return RunRecordingProxy(port, argv[3], false, nullptr, nullptr, true);
  }
  if (mode == "stub") return RunStubProxy(port, arg(3));
  if (mode == "tunnel" && argc > 5) {
    return RunTunnel(static_cast<unsigned short>(port),
                     static_cast<unsigned short>(std::atoi(argv[3])), argv[4], std::atoi(argv[5]));
  }
  if (mode == "keepalive" && argc > 4) {
    return RunKeepAlive(static_cast<unsigned short>(port), std::atoi(argv[3]), std::atoi(argv[4]),
                        static_cast<unsigned short>(argc > 5 ? std::atoi(argv[5]) : 0));
  }
  if (mode == "handshakes" && argc > 4) {
    return RunHandshakes(static_cast<unsigned short>(port), std::atoi(argv[3]), std::atoi(argv[4]),
                         static_cast<unsigned short>(argc > 5 ? std::atoi(argv[5]) : 0));
  }
  std::fprintf(stderr,
               "usage: %s origin PORT [THREADS [CERT KEY]] | proxy PORT [CA_DIR ROOTS] |"
               " record PORT FOLDER [pool] [CA_DIR ROOTS] | record-contracts PORT FOLDER |"
               " stub PORT [FOLDER] |"
               " tunnel PORT PROXY_PORT TARGET THREADS |"
               " handshakes|keepalive PORT SECONDS CONCURRENCY [PROXY_PORT]\n",
               argv[0]);
  return 2;
}
