// Real clients through the proxy to an origin on loopback: what they receive and what the sink
// records.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/capture/memory_spool.h"
#include "proxy/net.h"
#include "proxy/test_support.h"
#include "testing/endless_fields.h"
#include "testing/temp_dir.h"

namespace dravo::proxy {
namespace {

using namespace test;
using namespace std::chrono_literals;

// A new file in a folder of this test program, removed when it ends.
std::string TempFile(const std::string& content) {
  static const dravo::testing::TempDir folder("dravo-proxy-test");
  static std::atomic<int> made{0};
  std::string name = folder.File("file-" + std::to_string(made.fetch_add(1)));
  std::ofstream(name, std::ios::binary) << content;
  return name;
}

std::string Pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + i % 26);
  return out;
}

class ForwardTest : public ::testing::Test {
 protected:
  Origin origin_;
};

TEST_F(ForwardTest, GetIsForwardedAndRecorded) {
  origin_.Handle("/hello", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write(Origin::Reply(200, "hello world", "Content-Type: text/plain\r\nX-Up: 1\r\n"));
  });
  Proxy proxy;
  Ran ran = proxy.Curl({"-H", "Connection: keep-alive", "-H", "Keep-Alive: timeout=5",
                        origin_.URL("/hello?a=1&b=2")});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "hello world");

  auto exchange = proxy.WaitForExchange();
  ASSERT_TRUE(exchange);
  EXPECT_EQ(exchange->origin, traffic::kOriginProxy);
  EXPECT_EQ(exchange->scheme, traffic::kSchemeHTTP);
  EXPECT_EQ(exchange->state, traffic::kStateCompleted);
  EXPECT_EQ(exchange->id.String().size(), 36u);
  EXPECT_EQ(exchange->request.method, "GET");
  EXPECT_EQ(exchange->request.proto, "HTTP/1.1");
  EXPECT_EQ(exchange->Host(), "127.0.0.1:" + std::to_string(origin_.port()));
  EXPECT_EQ(exchange->Path(), "/hello?a=1&b=2");
  EXPECT_EQ(exchange->request.headers.Get("User-Agent").substr(0, 5), "curl/");
  // The record keeps hop-by-hop headers; the origin never sees them.
  EXPECT_EQ(exchange->request.headers.Get("Keep-Alive"), "timeout=5");
  EXPECT_EQ(exchange->request.headers.Get("Connection"), "keep-alive");
  auto received = origin_.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_FALSE(received[0].header.contains("Keep-Alive"));
  EXPECT_FALSE(received[0].header.contains("Connection"));
  EXPECT_FALSE(received[0].header.contains("Proxy-Connection"));
  EXPECT_EQ(received[0].target, "/hello?a=1&b=2");
  EXPECT_EQ(received[0].header.Get("Host"), "127.0.0.1:" + std::to_string(origin_.port()));

  ASSERT_TRUE(exchange->response);
  EXPECT_EQ(exchange->response->status_code, 200);
  EXPECT_EQ(exchange->response->proto, "HTTP/1.1");
  EXPECT_EQ(exchange->response->headers.Get("X-Up"), "1");
  EXPECT_EQ(exchange->response->body.inline_bytes, "hello world");
  EXPECT_EQ(exchange->response->body.size, 11);
  EXPECT_EQ(exchange->response->body.storage, traffic::kStorageInline);
  EXPECT_EQ(exchange->request.body.storage, traffic::kStorageEmpty);
  EXPECT_FALSE(exchange->failure);
  EXPECT_EQ(exchange->server.address, "127.0.0.1:" + std::to_string(origin_.port()));
  EXPECT_TRUE(exchange->client.address.starts_with("127.0.0.1:"));
  EXPECT_GT(exchange->timing.time_to_first_byte, 0);
  EXPECT_GE(exchange->timing.total, exchange->timing.time_to_first_byte);
  EXPECT_EQ(exchange->timing.dns, 0);
}

TEST_F(ForwardTest, AConnectionReadsItsNextRequestOnlyOnceTheRecorderHasRoom) {
  origin_.Handle("/one", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write(Origin::Reply(200, "one"));
  });
  origin_.Handle("/two", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write(Origin::Reply(200, "two"));
  });
  std::mutex mu;
  std::vector<std::function<void()>> waiting;
  Options options;
  // No room after the first exchange; room whenever asked again.
  options.room = [&](std::function<void()> ready) {
    std::lock_guard lock(mu);
    if (!waiting.empty()) return true;
    waiting.push_back(std::move(ready));
    return false;
  };
  Proxy proxy(options);
  std::optional<Ran> ran;
  std::thread client([&] { ran = proxy.Curl({origin_.URL("/one"), origin_.URL("/two")}); });
  ASSERT_TRUE(proxy.WaitForExchange(1));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(origin_.received().size(), 1u);
  EXPECT_EQ(proxy.exchanges().size(), 1u);
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(waiting.size(), 1u);
  }
  // From another thread, as the recorder's writer calls it.
  std::thread([&] { waiting.front()(); }).join();
  client.join();
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->status, 0) << ran->err;
  EXPECT_EQ(ran->out, "onetwo");
  EXPECT_TRUE(proxy.WaitForExchange(2));
  EXPECT_EQ(origin_.connections(), 1u);
}

TEST_F(ForwardTest, RequestBodiesStreamUpstreamWithFixedAndChunkedFraming) {
  origin_.Handle("/echo", [](Origin::Exchange& ex) -> Task<void> {
    std::string body = co_await ex.ReadBody();
    co_await ex.Write(Origin::Reply(200, body, "Content-Type: application/octet-stream\r\n"));
  });
  capture::MemorySpool spool;
  auto shared_spool = std::shared_ptr<capture::Spool>(&spool, [](capture::Spool*) {});
  Options options;
  options.spool = shared_spool;
  Proxy proxy(options);
  std::string big = Pattern(600 * 1024);
  std::string file = TempFile(big);

  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool chunked;
  };
  std::vector<Case> cases = {
      {"fixed", {"--data-binary", "@" + file}, false},
      {"chunked", {"-H", "Transfer-Encoding: chunked", "--data-binary", "@" + file}, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    std::vector<std::string> args = cases[i].args;
    args.push_back(origin_.URL("/echo"));
    Ran ran = proxy.Curl(args);
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(ran.out == big) << "echoed " << ran.out.size() << " bytes";
    auto exchange = proxy.WaitForExchange(i + 1);
    ASSERT_TRUE(exchange);
    auto received = origin_.received();
    ASSERT_EQ(received.size(), i + 1);
    EXPECT_TRUE(received[i].body == big);
    EXPECT_EQ(received[i].header.contains("Transfer-Encoding"), cases[i].chunked);
    EXPECT_EQ(received[i].header.Get("Content-Length"),
              cases[i].chunked ? "" : std::to_string(big.size()));
    // Bodies over the inline limit go to body files named after the exchange.
    EXPECT_EQ(exchange->request.body.size, static_cast<std::int64_t>(big.size()));
    EXPECT_EQ(exchange->request.body.storage, traffic::kStorageFile);
    EXPECT_EQ(exchange->request.body.ref, exchange->id.String() + ".request");
    EXPECT_EQ(exchange->request.body.inline_bytes.size(), 256u * 1024);
    EXPECT_FALSE(exchange->request.truncated);
    EXPECT_EQ(spool.Contents(exchange->id.String() + ".request"), big);
    ASSERT_TRUE(exchange->response);
    EXPECT_EQ(exchange->response->body.size, static_cast<std::int64_t>(big.size()));
    EXPECT_EQ(spool.Contents(exchange->id.String() + ".response"), big);
    EXPECT_EQ(exchange->state, traffic::kStateCompleted);
  }
  ::unlink(file.c_str());
}

TEST_F(ForwardTest, TrailersReachTheClientAndTheRecord) {
  origin_.Handle("/trailers", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write(
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n"
        "Trailer: X-Checksum\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\nX-Checksum: abc123\r\n\r\n");
  });
  Proxy proxy;
  Ran ran = proxy.Curl({"--raw", "-i", "-H", "TE: trailers", origin_.URL("/trailers")});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ran.out.find("Trailer: X-Checksum\r\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("\r\nX-Checksum: abc123\r\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("hello"), std::string::npos);
  auto received = origin_.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].header.Get("Te"), "trailers");

  auto exchange = proxy.WaitForExchange();
  ASSERT_TRUE(exchange && exchange->response);
  EXPECT_EQ(exchange->response->body.inline_bytes, "hello world");
  EXPECT_EQ(exchange->response->trailers.Get("X-Checksum"), "abc123");
  // The recorded head is the upstream's, framing headers included.
  EXPECT_EQ(exchange->response->headers.Get("Transfer-Encoding"), "chunked");
  EXPECT_EQ(exchange->response->headers.Get("Trailer"), "X-Checksum");
}

TEST_F(ForwardTest, EndlessTrailersAreBoundedAsAnEndlessHeadIs) {
  using dravo::testing::EndlessFields;
  Proxy proxy;
  // A head without end: the client gets the limit's answer.
  {
    EndlessFields head(EndlessFields::Section::kHead);
    Ran ran = proxy.Curl({"-i", "http://" + head.Address() + "/head"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.out.find("HTTP/1.1 502 Bad Gateway"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("header limit exceeded"), std::string::npos) << ran.out;
    auto exchange = proxy.WaitForExchange(1);
    ASSERT_TRUE(exchange && exchange->failure);
    EXPECT_EQ(exchange->failure->message.String(), "header limit exceeded");
    EXPECT_LT(head.Sent(), std::size_t{64} << 20);
  }
  // Trailers without end: the head and body went out, so the client's connection breaks off,
  // and the record fails for the same limit. The upstream is not read on past it.
  EndlessFields trailers(EndlessFields::Section::kTrailers);
  Ran ran = proxy.Curl({"-i", "http://" + trailers.Address() + "/trailers"});
  EXPECT_NE(ran.status, 0);
  EXPECT_NE(ran.out.find("HTTP/1.1 200 OK"), std::string::npos) << ran.out;
  auto exchange = proxy.WaitForExchange(2);
  ASSERT_TRUE(exchange && exchange->failure);
  EXPECT_EQ(exchange->state, traffic::kStateFailed);
  EXPECT_EQ(exchange->failure->stage, traffic::kStageBody);
  EXPECT_EQ(exchange->failure->message.String(), "header limit exceeded");
  ASSERT_TRUE(exchange->response);
  EXPECT_EQ(exchange->response->status_code, 200);
  EXPECT_LT(trailers.Sent(), std::size_t{64} << 20);
}

TEST_F(ForwardTest, ExpectContinueFollowsTheServersAnswer) {
  origin_.Handle("/continue", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write("HTTP/1.1 100 Continue\r\n\r\n");
    std::string body = co_await ex.ReadBody();
    co_await ex.Write(Origin::Reply(201, "got " + std::to_string(body.size())));
  });
  origin_.Handle("/refuse", [](Origin::Exchange& ex) -> Task<void> {
    ex.Close();
    co_await ex.Write(Origin::Reply(401, "no"));
  });
  Proxy proxy;
  std::string file = TempFile(Pattern(100000));

  auto started = std::chrono::steady_clock::now();
  Ran ran = proxy.Curl({"-H", "Expect: 100-continue", "--data-binary", "@" + file,
                        "--expect100-timeout", "5", origin_.URL("/continue")});
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "got 100000");
  // The client waited for the server's leave, not for its own time limit.
  EXPECT_LT(took, 4s);
  auto exchange = proxy.WaitForExchange(1);
  ASSERT_TRUE(exchange && exchange->response);
  EXPECT_EQ(exchange->response->status_code, 201);
  EXPECT_EQ(exchange->request.body.size, 100000);
  // The origin files the request once its handler has returned, which may be after the client
  // has its answer.
  for (int i = 0; i < 200 && origin_.received().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(origin_.received().empty());
  EXPECT_EQ(origin_.received()[0].header.Get("Expect"), "100-continue");

  // A server that answers at once: the body is never sent, and the client hears the answer.
  ran = proxy.Curl({"-w", " %{http_code}", "-H", "Expect: 100-continue", "--data-binary",
                    "@" + file, "--expect100-timeout", "5", origin_.URL("/refuse")});
  EXPECT_EQ(ran.out, "no 401") << ran.err;
  exchange = proxy.WaitForExchange(2);
  ASSERT_TRUE(exchange && exchange->response);
  EXPECT_EQ(exchange->response->status_code, 401);
  EXPECT_EQ(exchange->state, traffic::kStateCompleted);
  EXPECT_EQ(exchange->request.body.size, 0);
  ::unlink(file.c_str());
}

TEST_F(ForwardTest, StreamingResponseArrivesChunkByChunk) {
  auto first_seen = std::make_shared<std::atomic<bool>>(false);
  origin_.Handle("/events", [first_seen](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
        "Transfer-Encoding: chunked\r\n\r\n");
    std::string one = "data: one\n\n";
    co_await ex.Write(ChunkHeader(one.size()) + one + "\r\n");
    // The second event goes only once the client has the first through the proxy.
    for (int i = 0; i < 500 && !*first_seen; ++i) co_await Sleep(10ms);
    std::string two = "data: two\n\n";
    co_await ex.Write(ChunkHeader(two.size()) + two + "\r\n0\r\n\r\n");
  });
  Proxy proxy;
  Process curl({"curl", "-sS", "-N", "-x", proxy.url(), origin_.URL("/events")});
  ASSERT_TRUE(curl.WaitFor("data: one", 4s)) << curl.out();
  EXPECT_EQ(curl.out().find("data: two"), std::string::npos);
  *first_seen = true;
  Ran ran = curl.Finish();
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "data: one\n\ndata: two\n\n");
  auto exchange = proxy.WaitForExchange();
  ASSERT_TRUE(exchange && exchange->response);
  EXPECT_EQ(exchange->response->body.inline_bytes, "data: one\n\ndata: two\n\n");
  EXPECT_EQ(exchange->response->body.media_type.essence, "text/event-stream");
  EXPECT_EQ(exchange->state, traffic::kStateCompleted);
}

TEST_F(ForwardTest, UpstreamResetMidBodyFailsTheExchangeAndTheClient) {
  std::string part(20000, 'x');
  origin_.Handle("/fixed", [part](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + part);
    co_await Sleep(100ms);
    ex.Reset();
  });
  origin_.Handle("/chunked", [part](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                      ChunkHeader(part.size()) + part + "\r\n");
    co_await Sleep(100ms);
    ex.Reset();
  });
  Proxy proxy;
  int n = 0;
  for (std::string path : {"/fixed", "/chunked"}) {
    SCOPED_TRACE(path);
    Ran ran = proxy.Curl({origin_.URL(path)});
    // The client sees a broken body, never a whole one.
    EXPECT_NE(ran.status, 0);
    EXPECT_EQ(ran.out.size(), part.size());
    auto exchange = proxy.WaitForExchange(++n);
    ASSERT_TRUE(exchange);
    EXPECT_EQ(exchange->state, traffic::kStateFailed);
    ASSERT_TRUE(exchange->failure);
    EXPECT_EQ(exchange->failure->stage, "body");
    EXPECT_EQ(exchange->failure->message.key(), "proxy.failure.body-broke-off");
    EXPECT_TRUE(exchange->failure->message.text().starts_with("the response body broke off: "))
        << exchange->failure->message.text();
    EXPECT_NE(exchange->failure->message.text().find("connection reset by peer"), std::string::npos)
        << exchange->failure->message.text();
    ASSERT_TRUE(exchange->response);
    EXPECT_EQ(exchange->response->status_code, 200);
    EXPECT_EQ(exchange->response->body.size, static_cast<std::int64_t>(part.size()));
  }
}

TEST_F(ForwardTest, UnreachableUpstreamsGiveFailedExchangesAnd502) {
  Proxy proxy;
  // Bound but not listening: connections are refused, and no other test can take the port.
  tcp::socket closed(origin_.io(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  int closed_port = closed.local_endpoint().port();
  struct Case {
    std::string url;
    std::string key;
    std::string text;
  };
  std::vector<Case> cases = {
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/", "proxy.connect-server",
       "couldn’t connect to the server: connect: connection refused"},
      {"http://nosuch.invalid/x", "proxy.host-not-found", "host nosuch.invalid not found"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].url);
    Ran ran = proxy.Curl({"-w", "%{http_code}", cases[i].url});
    EXPECT_EQ(ran.out, cases[i].text + "\n502");
    auto exchange = proxy.WaitForExchange(i + 1);
    ASSERT_TRUE(exchange);
    EXPECT_EQ(exchange->state, traffic::kStateFailed);
    ASSERT_TRUE(exchange->failure);
    EXPECT_EQ(exchange->failure->stage, "upstream");
    EXPECT_EQ(exchange->failure->message.key(), cases[i].key);
    EXPECT_EQ(exchange->failure->message.text(), cases[i].text);
    EXPECT_FALSE(exchange->response);
    EXPECT_EQ(exchange->server.address, "");
    EXPECT_GT(exchange->timing.total, 0);
  }
}

// The number of responses in what a server sent: each begins with a status line.
int Responses(const std::string& answer) {
  int n = 0;
  for (std::size_t at = answer.find("HTTP/1."); at != std::string::npos;
       at = answer.find("HTTP/1.", at + 1)) {
    ++n;
  }
  return n;
}

TEST_F(ForwardTest, TargetsThatCanNeverBeReachedAreRefusedUpFront) {
  origin_.Handle("/", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write(Origin::Reply(200, "reached"));
  });
  Proxy proxy;
  const std::string port = std::to_string(origin_.port());
  const std::string follow = "GET " + origin_.URL("/") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  struct Case {
    std::string request;
    std::string reply;  // the start of the answer
  };
  const std::string prefix = "HTTP/1.1 400 Bad Request\r\n";
  std::vector<Case> cases = {
      {"GET ftp://127.0.0.1:" + port + "/x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", prefix},
      {"GET file:///etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", prefix},
      {"GET gopher://127.0.0.1:" + port + "/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", prefix},
      {"GET http:///x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", prefix},
      {"GET http://127.0.0.1:99999/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", prefix},
      {"GET http://127.0.0.1:0/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", prefix},
      {"CONNECT 127.0.0.1:0 HTTP/1.1\r\nHost: 127.0.0.1:0\r\n\r\n", prefix},
      {"CONNECT 127.0.0.1:99999 HTTP/1.1\r\nHost: 127.0.0.1:99999\r\n\r\n", prefix},
      {"CONNECT " + std::string(1000, 'a') + ":443 HTTP/1.1\r\nHost: x\r\n\r\n", prefix},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 60));
    // A request pipelined behind the refused one is never served: the connection ends.
    std::string answer = RawExchange(proxy.port(), c.request + follow, 3s);
    EXPECT_TRUE(answer.starts_with(c.reply)) << answer;
    EXPECT_EQ(Responses(answer), 1) << answer;
  }
  std::string answer = RawExchange(proxy.port(), cases[0].request, 3s);
  EXPECT_NE(answer.find("\r\n\r\nVarnholt Dravo: the proxy forwards only http and https "
                        "requests, not ftp\n"),
            std::string::npos)
      << answer;
  EXPECT_EQ(origin_.connections(), 0u);
  EXPECT_TRUE(proxy.exchanges().empty());
}

TEST_F(ForwardTest, AmbiguousRequestFramingIsRefused) {
  origin_.Handle("/up", [](Origin::Exchange& ex) -> Task<void> {
    std::string body = co_await ex.ReadBody();
    co_await ex.Write(Origin::Reply(200, "got " + body));
  });
  Proxy proxy;
  const std::string target = origin_.URL("/up");
  std::vector<std::string> refused = {
      "POST " + target +
          " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, identity\r\n"
          "Content-Length: 5\r\n\r\nhello",
      "POST " + target +
          " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: xchunked\r\n"
          "Content-Length: 5\r\n\r\nhello",
      "POST " + target +
          " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
          "Transfer-Encoding: gzip\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
      "POST " + target +
          " HTTP/1.0\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
          "5\r\nhello\r\n0\r\n\r\n",
      // Chunked beside a length: which one the sender meant is unknown.
      "POST " + target +
          " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
          "Content-Length: 2\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
  };
  for (const std::string& request : refused) {
    SCOPED_TRACE(request);
    std::string answer = RawExchange(proxy.port(), request, 3s);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << answer;
    EXPECT_EQ(Responses(answer), 1) << answer;
  }
  EXPECT_EQ(origin_.connections(), 0u);
  EXPECT_TRUE(proxy.exchanges().empty());

  // Plain chunked framing still goes through.
  std::string answer = RawExchange(proxy.port(),
                                   "POST " + target +
                                       " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked"
                                       "\r\nConnection: close\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
                                   3s);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_NE(answer.find("got hello"), std::string::npos) << answer;
}

TEST_F(ForwardTest, MalformedChunkedBodiesAreTheClientsFault) {
  origin_.Handle("/up", [](Origin::Exchange& ex) -> Task<void> {
    std::string body = co_await ex.ReadBody();
    co_await ex.Write(Origin::Reply(200, "got " + body));
  });
  Proxy proxy;
  const std::string head =
      "POST " + origin_.URL("/up") + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::vector<std::string> bodies = {
      "5\r\nhello\r\nzz\r\n",                   // a size that is no number
      "5\r\nhello\r\nfffffffffffffffffff\r\n",  // a size that overflows
      "5\r\nhelloXX3\r\nabc\r\n0\r\n\r\n",      // no CRLF after the data
  };
  std::size_t n = 0;
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    std::string answer = RawExchange(proxy.port(), head + body, 5s);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << answer;
    EXPECT_NE(answer.find("\r\n\r\nVarnholt Dravo: the request body doesn’t follow its "
                          "framing\n"),
              std::string::npos)
        << answer;
    auto exchange = proxy.WaitForExchange(++n);
    ASSERT_TRUE(exchange);
    EXPECT_EQ(exchange->state, traffic::kStateFailed);
    ASSERT_TRUE(exchange->failure);
    EXPECT_EQ(exchange->failure->stage, "request");
    EXPECT_EQ(exchange->failure->message.key(), "proxy.error.malformed-request-body");
    EXPECT_FALSE(exchange->response);
  }
  // The upstream request was cut off: no origin answered a body it never fully got.
  EXPECT_EQ(proxy.exchanges().size(), bodies.size());
}

TEST_F(ForwardTest, AClientLeavingMidBodyFailsAtTheRequest) {
  origin_.Handle("/up", [](Origin::Exchange& ex) -> Task<void> {
    std::string body = co_await ex.ReadBody();
    co_await ex.Write(Origin::Reply(200, "got " + body));
  });
  Proxy proxy;
  const std::string head = "POST " + origin_.URL("/up") + " HTTP/1.1\r\nHost: x\r\n";
  const std::vector<std::string> cut = {
      head + "Content-Length: 100\r\n\r\n0123456789",
      head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
  };
  std::size_t n = 0;
  for (const std::string& request : cut) {
    SCOPED_TRACE(request);
    // The client waits a moment for an answer that cannot come, then closes its connection.
    EXPECT_EQ(RawExchange(proxy.port(), request, 300ms), "");
    auto exchange = proxy.WaitForExchange(++n);
    ASSERT_TRUE(exchange);
    EXPECT_EQ(exchange->state, traffic::kStateFailed);
    ASSERT_TRUE(exchange->failure);
    EXPECT_EQ(exchange->failure->stage, "request");
    EXPECT_EQ(exchange->failure->message.String(),
              "the client closed the connection before the request body ended");
    EXPECT_FALSE(exchange->response);
  }
}

TEST_F(ForwardTest, InvalidStatusIsAnUpstreamFailure) {
  origin_.Handle("/odd", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write("HTTP/1.1 099 Odd\r\nContent-Length: 0\r\n\r\n");
  });
  Proxy proxy;
  Ran ran = proxy.Curl({"-w", "%{http_code}", origin_.URL("/odd")});
  EXPECT_EQ(ran.out, "the server returned an invalid status code 99\n502");
  auto exchange = proxy.WaitForExchange();
  ASSERT_TRUE(exchange && exchange->failure);
  EXPECT_EQ(exchange->failure->message.key(), "proxy.server-returned-invalid-status-code");
  EXPECT_EQ(exchange->server.address, "127.0.0.1:" + std::to_string(origin_.port()));
}

TEST_F(ForwardTest, HostsNotInterceptedAreForwardedWithoutRecord) {
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  origin_.Handle("/slow", [&](Origin::Exchange& ex) -> Task<void> {
    entered = true;
    for (int i = 0; i < 500 && !release; ++i) co_await Sleep(10ms);
    co_await ex.Write(Origin::Reply(200, "late"));
  });
  Options options;
  options.intercept = [](std::string_view host) { return host != "quiet.test"; };
  Proxy proxy(options);
  Process curl({"curl", "-sS", "-x", proxy.url(),
                "http://quiet.test:" + std::to_string(origin_.port()) + "/slow"});
  for (int i = 0; i < 400 && !entered; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(entered);
  EXPECT_EQ(proxy.server().GetActivity().in_flight, 1);
  release = true;
  EXPECT_EQ(curl.Finish().out, "late");
  // The exchange ends just after the client has read the last byte.
  ActivityReport idle = proxy.server().GetActivity();
  for (int i = 0; i < 200 && idle.in_flight != 0; ++i) {
    std::this_thread::sleep_for(10ms);
    idle = proxy.server().GetActivity();
  }
  EXPECT_EQ(idle.in_flight, 0);
  std::this_thread::sleep_for(50ms);
  EXPECT_GE(proxy.server().GetActivity().idle, idle.idle + 40ms);
  EXPECT_FALSE(proxy.WaitForExchange(1, 300ms));
}

TEST_F(ForwardTest, KeptConnectionsAreReusedOnBothSides) {
  origin_.Handle(
      "/a", [](Origin::Exchange& ex) -> Task<void> { co_await ex.Write(Origin::Reply(200, "A")); });
  Proxy proxy;
  Ran ran = proxy.Curl({origin_.URL("/a"), origin_.URL("/a"), origin_.URL("/a")});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "AAA");
  ASSERT_TRUE(proxy.WaitForExchange(3));
  auto exchanges = proxy.exchanges();
  EXPECT_EQ(exchanges[0].client.address, exchanges[2].client.address);
  EXPECT_EQ(origin_.connections(), 1u);
}

// Each new client connection lands on the next event loop: the one idle upstream connection
// moves to that loop and carries every body whole.
TEST_F(ForwardTest, AnIdleUpstreamConnectionMovesToTheLoopThatTakesIt) {
  const std::string big(3 << 20, 'b');
  origin_.Handle("/big", [&](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write(Origin::Reply(200, big));
  });
  Tuning tuning;
  tuning.threads = 4;
  Proxy proxy({}, tuning);
  for (int i = 0; i < 6; ++i) {
    Ran ran = proxy.Curl({origin_.URL("/big")});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out.size(), big.size());
    EXPECT_EQ(ran.out, big);
  }
  ASSERT_TRUE(proxy.WaitForExchange(6));
  EXPECT_EQ(origin_.connections(), 1u);
}

TEST_F(ForwardTest, EarlyAnswerLetsTheUploadGoAfterTheSettleTime) {
  origin_.Handle("/early", [](Origin::Exchange& ex) -> Task<void> {
    ex.Close();
    co_await ex.Write(Origin::Reply(413, "too big"));
    co_await Sleep(2s);
  });
  Tuning tuning;
  tuning.body_settle = 300ms;
  Proxy proxy({}, tuning);
  std::string file = TempFile(Pattern(64 << 20));
  auto started = std::chrono::steady_clock::now();
  Ran ran = proxy.Curl({"-w", " %{http_code}", "--data-binary", "@" + file, origin_.URL("/early")});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_NE(ran.out.find("413"), std::string::npos) << ran.out << ran.err;
  auto exchange = proxy.WaitForExchange();
  ASSERT_TRUE(exchange && exchange->response);
  EXPECT_EQ(exchange->response->status_code, 413);
  EXPECT_LT(exchange->request.body.size, 64 << 20);
  ::unlink(file.c_str());
}

TEST_F(ForwardTest, ClientThatGoesAwayCancelsTheUpstreamRequest) {
  origin_.Handle("/think", [](Origin::Exchange& ex) -> Task<void> {
    co_await Sleep(3s);
    co_await ex.Write(Origin::Reply(200, "done"));
  });
  Proxy proxy;
  auto started = std::chrono::steady_clock::now();
  Ran ran = proxy.Curl({"--max-time", "0.5", origin_.URL("/think")});
  EXPECT_NE(ran.status, 0);
  auto exchange = proxy.WaitForExchange(1, 2s);
  ASSERT_TRUE(exchange);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
  EXPECT_EQ(exchange->state, traffic::kStateFailed);
  ASSERT_TRUE(exchange->failure);
  EXPECT_EQ(exchange->failure->stage, "upstream");
  EXPECT_EQ(exchange->failure->message.text(), "context canceled");
}

TEST_F(ForwardTest, RequestsToTheProxyItselfReachTheSetupSite) {
  Proxy proxy;
  Ran ran = test::Run({"curl", "-sS", "-w", " %{http_code}", proxy.url() + "/anything"});
  EXPECT_TRUE(ran.out.ends_with(" 503")) << ran.out;
  ran = proxy.Curl({"-w", " %{http_code}", "http://dravo.cert/"});
  EXPECT_TRUE(ran.out.ends_with(" 503")) << ran.out;
  EXPECT_TRUE(proxy.exchanges().empty());
}

TEST_F(ForwardTest, RequestHeadsHaveLimits) {
  Tuning tuning;
  tuning.serve.read_header = 300ms;
  Proxy proxy({}, tuning);
  std::string huge = "GET " + origin_.URL("/") +
                     " HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(1100000, 'a') + "\r\n\r\n";
  std::string answer = RawExchange(proxy.port(), huge);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 431 ")) << answer.substr(0, 100);

  auto started = std::chrono::steady_clock::now();
  answer = RawExchange(proxy.port(), "GET " + origin_.URL("/") + " HTTP/1.1\r\n", 3s);
  EXPECT_EQ(answer, "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(ForwardTest, HTTPSUpstreamsVerifyTheChainAndTheName) {
  const dravo::testing::TempDir tls("dravo-proxy-tls");
  const std::string dir = tls.path().string();
  std::string key = std::string(dir) + "/key.pem", cert = std::string(dir) + "/cert.pem";
  Ran made =
      test::Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                 "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert, "-days",
                 "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"});
  ASSERT_EQ(made.status, 0) << made.err;
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  Origin secure(read(cert), read(key));
  Options options;
  options.upstream_tls = TLSClientConfig{read(cert)};
  Proxy proxy(options);
  Proxy system_roots;

  auto get = [&](Proxy& p, const std::string& host) {
    std::string url = "https://" + host + ":" + std::to_string(secure.port()) + "/";
    return RawExchange(
        p.port(), "GET " + url + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
  };
  std::string answer = get(proxy, "localhost");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_TRUE(answer.ends_with("secure hello")) << answer;
  auto exchange = proxy.WaitForExchange(1);
  ASSERT_TRUE(exchange);
  EXPECT_EQ(exchange->scheme, traffic::kSchemeHTTP);
  EXPECT_EQ(exchange->request.url->scheme, "https");
  EXPECT_EQ(exchange->state, traffic::kStateCompleted);

  const std::string untrusted = "the server presented a certificate that can’t be trusted";
  // A name the certificate does not carry, and a root the system does not know.
  answer = get(proxy, "127.0.0.1");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 502 Bad Gateway\r\n")) << answer;
  EXPECT_TRUE(answer.ends_with(untrusted + "\n")) << answer;
  answer = get(system_roots, "localhost");
  EXPECT_TRUE(answer.ends_with(untrusted + "\n")) << answer;
  exchange = proxy.WaitForExchange(2);
  ASSERT_TRUE(exchange && exchange->failure);
  EXPECT_EQ(exchange->failure->message.key(), "proxy.failure.untrusted-certificate");
}

TEST_F(ForwardTest, HooksAreAskedForInterceptedExchangesOnly) {
  origin_.Handle("/echo", [](Origin::Exchange& ex) -> Task<void> {
    std::string body = co_await ex.ReadBody();
    co_await ex.Write(Origin::Reply(200, std::to_string(body.size())));
  });
  struct Seen {
    std::mutex mu;
    std::vector<std::string> calls;
    std::vector<std::optional<std::size_t>> bodies;
    void Add(std::string call) {
      std::lock_guard lock(mu);
      calls.push_back(std::move(call));
    }
  };
  auto seen = std::make_shared<Seen>();
  Options options;
  options.intercept = [](std::string_view host) { return host != "quiet.test"; };
  options.owner = [](std::string_view address) { return "owner of " + std::string(address); };
  options.stages = [seen](std::string_view method, std::string_view host, std::string_view path) {
    seen->Add("stages " + std::string(method) + " " + std::string(host) + " " + std::string(path));
    return Holds{};
  };
  options.pause = [](std::stop_token, const Paused&) { return Decision{}; };
  options.chaos = [seen](std::string_view, std::string_view host, std::string_view) {
    seen->Add("chaos " + std::string(host));
    return std::optional<ChaosPlan>{};
  };
  // The responder reads the body ahead; forwarding still sends all of it.
  options.respond = [seen](const StubRequest& request, StubAnswer answer) {
    std::string called =
        "respond " + request.host + " " + request.path + " q=" + request.query.at("q").front();
    request.body([seen, called, answer](std::optional<std::string> body) {
      {
        std::lock_guard lock(seen->mu);
        seen->calls.push_back(called);
        seen->bodies.push_back(body ? std::optional(body->size()) : std::nullopt);
      }
      answer(std::nullopt);
    });
  };
  Proxy proxy(options);
  std::string small = TempFile(Pattern(1000)), big = TempFile(Pattern(300000));
  std::string port = std::to_string(origin_.port());
  for (const std::string& file : {small, big}) {
    Ran ran = proxy.Curl({"--data-binary", "@" + file, "http://api.test:" + port + "/echo?q=a+b"});
    EXPECT_EQ(ran.status, 0) << ran.err;
  }
  Ran quiet = proxy.Curl({"--data-binary", "@" + small, "http://quiet.test:" + port + "/echo?q=1"});
  EXPECT_EQ(quiet.out, "1000");
  ASSERT_TRUE(proxy.WaitForExchange(2));
  auto received = origin_.received();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].body.size(), 1000u);
  EXPECT_EQ(received[1].body.size(), 300000u);

  std::lock_guard lock(seen->mu);
  EXPECT_EQ(seen->calls,
            (std::vector<std::string>{"stages POST api.test /echo", "chaos api.test",
                                      "respond api.test /echo q=a b", "stages POST api.test /echo",
                                      "chaos api.test", "respond api.test /echo q=a b"}));
  EXPECT_EQ(seen->bodies, (std::vector<std::optional<std::size_t>>{1000u, std::nullopt}));
  auto exchanges = proxy.exchanges();
  EXPECT_EQ(exchanges[1].request.body.size, 300000);
  EXPECT_EQ(exchanges[0].client.process, "owner of " + exchanges[0].client.address);
  ::unlink(small.c_str());
  ::unlink(big.c_str());
}

// The owner lookup and the stub responder are asked only when they can tell something: one
// lookup per client connection, none when the answer is at hand, and no responder while no stub
// can answer.
TEST_F(ForwardTest, OwnerAndStubQuestionsThatNeedNoAnswerAreNotAsked) {
  origin_.Handle("/hello", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write(Origin::Reply(200, "hi"));
  });
  struct Case {
    const char* name;
    std::optional<std::string> known;
    int lookups;
    const char* process;
  };
  for (const Case& c : {Case{"nothing at hand", std::nullopt, 1, "looked up"},
                        Case{"a fresh scan knows it", "at hand", 0, "at hand"}}) {
    SCOPED_TRACE(c.name);
    auto lookups = std::make_shared<std::atomic<int>>(0);
    auto responded = std::make_shared<std::atomic<int>>(0);
    Options options;
    options.owner = [lookups](std::string_view) {
      ++*lookups;
      return std::string("looked up");
    };
    options.known_owner = [known = c.known](std::string_view) { return known; };
    options.respond = [responded](const StubRequest&, StubAnswer answer) {
      ++*responded;
      answer(std::nullopt);
    };
    options.may_respond = [] { return false; };
    Proxy proxy(options);
    // Three requests on one kept connection.
    Ran ran = proxy.Curl({origin_.URL("/hello"), origin_.URL("/hello"), origin_.URL("/hello")});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "hihihi");
    ASSERT_TRUE(proxy.WaitForExchange(3));
    auto exchanges = proxy.exchanges();
    ASSERT_EQ(exchanges.size(), 3u);
    EXPECT_EQ(exchanges[0].client.address, exchanges[2].client.address) << "one connection";
    for (const auto& exchange : exchanges) EXPECT_EQ(exchange.client.process, c.process);
    EXPECT_EQ(*lookups, c.lookups);
    EXPECT_EQ(*responded, 0);
  }
}

TEST_F(ForwardTest, ResponseFramingFollowsTheClient) {
  origin_.Handle("/chunked", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
  });
  origin_.Handle("/fixed", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write(Origin::Reply(200, "0123456789"));
  });
  origin_.Handle("/empty", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write("HTTP/1.1 204 No Content\r\n\r\n");
  });
  Proxy proxy;
  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::string head_has;
    std::string body;
  };
  std::vector<Case> cases = {
      {{"-i"}, "/chunked", "Transfer-Encoding: chunked\r\n", "abc"},
      {{"-i", "-0"}, "/chunked", "Connection: close\r\n", "abc"},
      {{"-i", "-0"}, "/fixed", "Connection: keep-alive\r\n", "0123456789"},
      {{"-I"}, "/fixed", "Content-Length: 10\r\n", ""},
      {{"-i"}, "/empty", "HTTP/1.1 204 No Content\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + " " + c.path);
    std::vector<std::string> args = c.args;
    args.push_back(origin_.URL(c.path));
    Ran ran = proxy.Curl(args);
    ASSERT_EQ(ran.status, 0) << ran.err;
    auto split = ran.out.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos) << ran.out;
    EXPECT_NE(ran.out.substr(0, split + 2).find(c.head_has), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.substr(split + 4), c.body);
  }
  ASSERT_TRUE(proxy.WaitForExchange(cases.size()));
  for (const auto& exchange : proxy.exchanges()) {
    EXPECT_EQ(exchange.state, traffic::kStateCompleted);
  }
}

}  // namespace
}  // namespace dravo::proxy
