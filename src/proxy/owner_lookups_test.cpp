// The lookup of a client's program under load: one client's rapid-reset bursts on an intercepted
// HTTP/2 tunnel, sent as raw frames, must not hold up another client's requests.

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <atomic>
#include <thread>

#include "platform/procinfo/resolver.h"
#include "proxy/test_support.h"

namespace dravo::proxy {
namespace {

using namespace test;
using namespace std::chrono_literals;

void Frame(std::string& out, std::uint8_t type, std::uint8_t flags, std::uint32_t stream,
           std::string_view payload) {
  std::size_t n = payload.size();
  out += {static_cast<char>(n >> 16),
          static_cast<char>(n >> 8),
          static_cast<char>(n),
          static_cast<char>(type),
          static_cast<char>(flags),
          static_cast<char>((stream >> 24) & 0x7f),
          static_cast<char>(stream >> 16),
          static_cast<char>(stream >> 8),
          static_cast<char>(stream)};
  out += payload;
}

// Opens an intercepted tunnel to `authority`, speaks HTTP/2 in it, sends `streams` GET requests
// each reset at once (HEADERS, then RST_STREAM with CANCEL), and closes the connection without
// waiting for anything.
void RapidReset(int proxy_port, const std::string& authority, int streams) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(proxy_port)));
  asio::write(socket, asio::buffer("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                                   "\r\n\r\n"));
  asio::streambuf head;
  asio::read_until(socket, head, "\r\n\r\n");
  ssl::context context(ssl::context::tls_client);
  context.set_verify_mode(ssl::verify_none);
  ssl::stream<tcp::socket&> tls(socket, context);
  static constexpr unsigned char kH2[] = "\x02h2";
  SSL_set_alpn_protos(tls.native_handle(), kH2, sizeof kH2 - 1);
  SSL_set_tlsext_host_name(tls.native_handle(), "origin.test");
  tls.handshake(ssl::stream_base::client);

  std::string frames = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
  Frame(frames, 0x4, 0, 0, "");  // SETTINGS
  // :method GET, :scheme https, :path / from the static table; :authority as a literal.
  std::string block = "\x82\x87\x84\x01";
  block += static_cast<char>(authority.size());
  block += authority;
  const std::string cancel("\0\0\0\x08", 4);
  for (int i = 0; i < streams; ++i) {
    auto id = static_cast<std::uint32_t>(1 + 2 * i);
    Frame(frames, 0x1, 0x5, id, block);  // HEADERS with END_STREAM and END_HEADERS
    Frame(frames, 0x3, 0, id, cancel);   // RST_STREAM
  }
  error_code ignored;
  asio::write(tls, asio::buffer(frames), ignored);
  socket.close(ignored);
}

TEST(OwnerLookupTest, RapidResetBurstsDoNotStallOtherClients) {
  Keys keys;
  Origin secure(keys.origin_pem(), keys.origin_key());
  Origin plain;
  plain.Handle("/ping", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write(Origin::Reply(200, "pong"));
  });
  auto lookups = std::make_shared<std::atomic<int>>(0);
  Options options = keys.ProxyOptions();
  // Each lookup costs what reading the connection table of a busy computer does.
  options.owner = [lookups](std::string_view) {
    ++*lookups;
    std::this_thread::sleep_for(20ms);
    return std::string("burst");
  };
  Proxy proxy(options);

  std::atomic<bool> done{false};
  std::vector<std::chrono::milliseconds> waits;
  int answered = 0;
  std::thread steady([&] {
    std::string request =
        "GET " + plain.URL("/ping") + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    while (!done) {
      auto started = std::chrono::steady_clock::now();
      std::string answer = RawExchange(proxy.port(), request, 5s);
      waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - started));
      if (answer.starts_with("HTTP/1.1 200") && answer.ends_with("pong")) ++answered;
      std::this_thread::sleep_for(100ms);
    }
  });
  std::string authority = "origin.test:" + std::to_string(secure.port());
  for (int burst = 0; burst < 50; ++burst) RapidReset(proxy.port(), authority, 500);
  // The steady client goes on while the proxy works through what the bursts left.
  std::this_thread::sleep_for(1s);
  done = true;
  steady.join();

  ASSERT_FALSE(waits.empty());
  // A stalled pool held the steady client for about 10 s; under ThreadSanitizer on a busy
  // machine an unstalled one still takes over a second now and then.
  EXPECT_LT(*std::max_element(waits.begin(), waits.end()), 3s);
  EXPECT_GE(waits.size(), 5u);
  EXPECT_EQ(answered, static_cast<int>(waits.size()));
  // At most one lookup for each connection.
  EXPECT_LE(*lookups, 50 + static_cast<int>(waits.size()));
}

TEST(OwnerLookupTest, ASlowLookupHoldsARequestOnlyBriefly) {
  Origin origin;
  origin.Handle("/hello", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write(Origin::Reply(200, "hi"));
  });
  Options options;
  options.owner = [](std::string_view) {
    std::this_thread::sleep_for(700ms);
    return std::string("slow");
  };
  Tuning tuning;
  tuning.owner_limit = 100ms;
  Proxy proxy(options, tuning);
  auto started = std::chrono::steady_clock::now();
  Ran first = proxy.Curl({origin.URL("/hello")});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 600ms);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "hi");
  // Two requests on one connection, the second after the answer came.
  Ran kept = proxy.Curl({"--rate", "30/m", origin.URL("/hello"), origin.URL("/hello")});
  ASSERT_EQ(kept.status, 0) << kept.err;
  ASSERT_TRUE(proxy.WaitForExchange(3));
  auto exchanges = proxy.exchanges();
  EXPECT_EQ(exchanges[0].client.process, "");
  EXPECT_EQ(exchanges[1].client.process, "");
  EXPECT_EQ(exchanges[2].client.process, "slow");
  EXPECT_EQ(exchanges[1].client.address, exchanges[2].client.address);
}

// The program's own lookup: each curl is a process of its own whose connection ends as soon as
// the answer is read, and every exchange still names it.
TEST(OwnerLookupTest, ShortConnectionsOfNewProgramsAreNamed) {
  Origin origin;
  origin.Handle("/hello", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write(Origin::Reply(200, "hi"));
  });
  procinfo::Resolver resolver;
  std::atomic<std::uint32_t> port = 0;  // the proxy's, as the program passes it
  Options options;
  options.owner = [&](std::string_view client) {
    auto owner = resolver.Lookup(client, port);
    return owner ? owner->name : std::string();
  };
  Proxy proxy(options);
  port = static_cast<std::uint32_t>(proxy.port());
  constexpr int kRuns = 5;
  for (int i = 0; i < kRuns; ++i) {
    Ran ran = proxy.Curl({origin.URL("/hello")});
    ASSERT_EQ(ran.status, 0) << ran.err;
  }
  ASSERT_TRUE(proxy.WaitForExchange(kRuns));
  for (const auto& exchange : proxy.exchanges()) {
    EXPECT_EQ(exchange.client.process, "curl") << exchange.client.address;
  }
}

}  // namespace
}  // namespace dravo::proxy
