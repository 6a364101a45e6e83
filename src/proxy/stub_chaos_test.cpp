// Stubs and chaos through the real proxy: curl over HTTP/1, HTTPS and HTTP/2 against a counting
// origin, what the client receives and what the sink records.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "proxy/test_support.h"
#include "testing/loopback.h"

namespace dravo::proxy {
namespace {

using namespace test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class FileReader final : public BodyReader {
 public:
  explicit FileReader(const fs::path& path) : in_(path, std::ios::binary) {}
  l10n::Result<std::size_t> Read(std::span<char> buffer) override {
    in_.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    return static_cast<std::size_t>(in_.gcount());
  }

 private:
  std::ifstream in_;
};

BodyOpener OpenFile(fs::path path) {
  return [path]() -> l10n::Result<OpenedBody> {
    std::error_code error;
    auto size = fs::file_size(path, error);
    if (error) return std::unexpected(l10n::Error::Plain(error.message()));
    return OpenedBody{.reader = std::make_unique<FileReader>(path),
                      .size = static_cast<std::int64_t>(size)};
  };
}

// The ways a client reaches the proxy.
struct Client {
  std::string name;
  bool tls = false;
  std::vector<std::string> flags;
};

class StubChaosTest : public ::testing::Test {
 protected:
  StubChaosTest() : origin_(keys_.origin_pem(), keys_.origin_key()), plain_() {
    for (Origin* origin : {&origin_, &plain_}) {
      origin->Handle("/real", [](Origin::Exchange& ex) -> Task<void> {
        (void)co_await ex.ReadBody();
        co_await ex.Write(Origin::Reply(200, std::string(1000, 'r')));
      });
    }
    folder_ = keys_.folder() / "bodies";
    fs::create_directories(folder_);
  }

  std::vector<Client> Clients() const {
    return {{"http/1", false, {}},
            {"https", true, {"--cacert", keys_.root_file(), "--http1.1"}},
            {"http/2", true, {"--cacert", keys_.root_file(), "--http2"}}};
  }
  std::string URL(const Client& client, std::string_view path) const {
    if (client.tls)
      return "https://origin.test:" + std::to_string(origin_.port()) + std::string(path);
    return plain_.URL(path);
  }
  // curl's arguments for `client`, then `more`.
  static std::vector<std::string> With(const Client& client, std::vector<std::string> more) {
    auto args = client.flags;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  std::size_t Upstream() const { return origin_.received().size() + plain_.received().size(); }

  // A proxy whose stubs and plans come from the test.
  std::unique_ptr<Proxy> Start(std::function<std::optional<Stub>(const StubRequest&)> stub,
                               std::function<std::optional<ChaosPlan>()> plan, Tuning tuning = {}) {
    Options options = keys_.ProxyOptions();
    options.respond = [stub](const StubRequest& request, StubAnswer answer) {
      answer(stub ? stub(request) : std::nullopt);
    };
    if (plan) options.chaos = [plan](auto, auto, auto) { return plan(); };
    return std::make_unique<Proxy>(std::move(options), std::move(tuning));
  }

  fs::path Body(std::string name, std::string_view bytes) {
    fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  Keys keys_;
  Origin origin_;
  Origin plain_;
  fs::path folder_;
};

// A hang before the server whose effects are kept on the exchange.
ChaosPlan HangFor(std::chrono::nanoseconds limit) {
  ChaosPlan plan;
  plan.network = ChaosNetwork{traffic::kNetworkHang, traffic::kMomentBefore, limit};
  plan.mark = [](traffic::Exchange& exchange, const traffic::ChaosEffect& effect) {
    exchange.chaos.effects.push_back(effect);
  };
  return plan;
}

Stub MockOf(BodyOpener open, int status = 200) {
  return Stub{.id = "m1",
              .name = "Users",
              .set_id = "",
              .set_name = "",
              .status = status,
              .headers = {{"content-type", "text/plain"},
                          {"X-Mock", "a"},
                          {"x-mock", "b"},
                          {"Content-Length", "999"}},
              .open = std::move(open),
              .delay = {}};
}

TEST_F(StubChaosTest, StubsAnswerWithoutTheServer) {
  fs::path body = Body("users.txt", "0123456789");
  fs::path gone = Body("gone.txt", "x");
  fs::remove(gone);
  auto proxy = Start(
      [&](const StubRequest& request) -> std::optional<Stub> {
        if (request.path == "/users") return MockOf(OpenFile(body));
        if (request.path == "/gone") return MockOf(OpenFile(gone));
        return std::nullopt;
      },
      nullptr);
  std::size_t count = 0;
  for (const Client& client : Clients()) {
    SCOPED_TRACE(client.name);
    Ran ran = proxy->Curl(With(client, {"-i", URL(client, "/users")}));
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(ran.out.ends_with("\r\n\r\n0123456789")) << ran.out;
    std::string head = ran.out;
    std::ranges::transform(head, head.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(head.find("content-length: 10\r\n"), std::string::npos) << ran.out;
    EXPECT_EQ(head.find("999"), std::string::npos);

    Ran headed = proxy->Curl(With(client, {"-I", URL(client, "/users")}));
    ASSERT_EQ(headed.status, 0) << headed.err;
    // The HTTP/2 server leaves the length out of every answer to HEAD.
    if (client.name != "http/2") {
      EXPECT_NE(headed.out.find("Content-Length: 10\r\n"), std::string::npos) << headed.out;
    }
    EXPECT_TRUE(headed.out.ends_with("\r\n\r\n"));

    Ran missing = proxy->Curl(With(client, {"-w", "|%{http_code}", URL(client, "/gone")}));
    EXPECT_EQ(missing.out, "Varnholt Dravo: the mock body file is unavailable\n|500");
    count += 3;
    ASSERT_TRUE(proxy->WaitForExchange(count));
  }
  EXPECT_EQ(Upstream(), 0u);
  auto exchanges = proxy->exchanges();
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    const auto& exchange = exchanges[i];
    EXPECT_EQ(exchange.mock.id, "m1");
    EXPECT_TRUE(exchange.server.address.empty());
    EXPECT_FALSE(exchange.upstream);
    if (i % 3 == 2) {
      EXPECT_EQ(exchange.state, traffic::kStateFailed);
      EXPECT_EQ(exchange.failure->message.key(), "proxy.stub.read-body");
    } else {
      EXPECT_EQ(exchange.state, traffic::kStateCompleted);
      EXPECT_EQ(exchange.response->headers.at("X-Mock"), (std::vector<std::string>{"a", "b"}));
    }
  }
}

// A host that nothing serves and no name lookup knows: a stub answers it, chaos included, without
// the proxy looking its name up or dialling it; only the request no stub answers does.
TEST_F(StubChaosTest, StubsAnswerAHostThatCannotBeReachedWithoutLookingItUp) {
  fs::path body = Body("users.txt", "0123456789");
  std::atomic<int> lookups = 0;
  Tuning tuning;
  tuning.transport.dial.resolver =
      [&lookups](std::string_view host) -> l10n::Result<std::vector<network::Address>> {
    ++lookups;
    return std::unexpected(l10n::Error::Plain("lookup " + std::string(host) + ": no such host"));
  };
  const int closed = dravo::testing::FreePort();
  auto proxy = Start(
      [&](const StubRequest& request) -> std::optional<Stub> {
        if (request.path == "/users") return MockOf(OpenFile(body));
        return std::nullopt;
      },
      [] {
        // Chaos after the server keeps the stub's answer as the server's.
        ChaosPlan plan;
        plan.error = ChaosError{503, {}, traffic::kMomentAfter};
        plan.response_delay = 10ms;
        return plan;
      },
      std::move(tuning));
  auto url = [&](const Client& client, std::string_view path) {
    return std::string(client.tls ? "https" : "http") +
           "://nowhere.invalid:" + std::to_string(closed) + std::string(path);
  };
  std::size_t count = 0;
  for (const Client& client : Clients()) {
    SCOPED_TRACE(client.name);
    Ran ran = proxy->Curl(With(client, {"-w", "|%{http_code}", url(client, "/users")}));
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(ran.out.ends_with("|503")) << ran.out;
    auto exchange = proxy->WaitForExchange(++count);
    ASSERT_TRUE(exchange);
    EXPECT_EQ(exchange->mock.id, "m1");
    EXPECT_EQ(exchange->state, traffic::kStateCompleted);
    EXPECT_EQ(exchange->response->status_code, 503);
    ASSERT_TRUE(exchange->upstream);
    EXPECT_EQ(exchange->upstream->body.size, 10);
    EXPECT_TRUE(exchange->server.address.empty());
  }
  EXPECT_EQ(lookups, 0);

  Ran upstream = proxy->Curl({"-w", "|%{http_code}", url(Clients()[0], "/other")});
  EXPECT_TRUE(upstream.out.ends_with("|502")) << upstream.out;
  ASSERT_TRUE(proxy->WaitForExchange(++count));
  EXPECT_GE(lookups, 1);
}

TEST_F(StubChaosTest, ErrorRepliesBeforeAndAfterTheServer) {
  struct Case {
    traffic::ChaosMoment moment;
    int status;
    std::string retry_after;  // the header line, or none
    std::size_t upstream;
  };
  const Case cases[] = {
      {traffic::kMomentBefore, 503, "retry-after: 30\r\n", 0},
      {traffic::kMomentBefore, 500, "", 0},
      {traffic::kMomentAfter, 500, "", 1},
  };
  for (const Client& client : Clients()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(client.name + " " + std::string(c.moment.String()) + " " +
                   std::to_string(c.status));
      auto proxy = Start(nullptr, [&] {
        ChaosPlan plan;
        plan.error = ChaosError{c.status, 30s, c.moment};
        return plan;
      });
      std::size_t before = Upstream();
      Ran ran = proxy->Curl(With(client, {"-i", URL(client, "/real")}));
      ASSERT_EQ(ran.status, 0) << ran.err;
      std::string head = ran.out;
      std::ranges::transform(head, head.begin(), [](unsigned char ch) { return std::tolower(ch); });
      std::string text = c.status == 503 ? "Varnholt Dravo chaos: 503 Service Unavailable"
                                         : "Varnholt Dravo chaos: 500 Internal Server Error";
      EXPECT_TRUE(ran.out.ends_with("\r\n\r\n" + text)) << ran.out;
      EXPECT_NE(head.find("content-length: " + std::to_string(text.size()) + "\r\n"),
                std::string::npos);
      EXPECT_EQ(head.find("retry-after") != std::string::npos, !c.retry_after.empty());
      if (!c.retry_after.empty()) {
        EXPECT_NE(head.find(c.retry_after), std::string::npos);
      }
      auto exchange = proxy->WaitForExchange();
      ASSERT_TRUE(exchange);
      EXPECT_EQ(Upstream() - before, c.upstream);
      EXPECT_EQ(exchange->state, traffic::kStateCompleted);
      EXPECT_EQ(exchange->response->status_code, c.status);
      EXPECT_EQ(exchange->upstream.has_value(), c.upstream == 1);
      if (exchange->upstream) {
        EXPECT_EQ(exchange->upstream->status_code, 200);
        EXPECT_EQ(exchange->upstream->body.size, 1000);
      }
    }
  }
}

TEST_F(StubChaosTest, DelaysDropsAndCuts) {
  struct Case {
    std::string name;
    std::function<void(ChaosPlan&)> plan;
    int http1_exit;
    int http2_exit;
    std::string out;  // "%{http_code} %{size_download}"
    std::string failure;
  };
  auto network = [](traffic::ChaosNetworkKind kind, traffic::ChaosMoment moment) {
    return [=](ChaosPlan& plan) { plan.network = ChaosNetwork{kind, moment, {}}; };
  };
  const Case cases[] = {
      {"drop before", network(traffic::kNetworkDrop, traffic::kMomentBefore), 52, 92, "000 0",
       "domain.traffic.chaos.dropped"},
      {"drop after", network(traffic::kNetworkDrop, traffic::kMomentAfter), 52, 92, "000 0",
       "domain.traffic.chaos.dropped"},
      {"cut", network(traffic::kNetworkCutBody, {}), 18, 92, "200 500",
       "domain.traffic.chaos.cut.bytes"},
  };
  for (const Client& client : Clients()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(client.name + " " + c.name);
      std::vector<traffic::ChaosEffect> marks;
      std::mutex mu;
      auto proxy = Start(nullptr, [&] {
        ChaosPlan plan;
        c.plan(plan);
        plan.mark = [&](traffic::Exchange&, const traffic::ChaosEffect& effect) {
          std::lock_guard lock(mu);
          marks.push_back(effect);
        };
        return plan;
      });
      Ran ran = proxy->Curl(With(client, {"-w", "%{http_code} %{size_download}", "-o", "/dev/null",
                                          URL(client, "/real")}));
      bool h2 = client.name == "http/2";
      EXPECT_EQ(ran.status, h2 ? c.http2_exit : c.http1_exit) << ran.err;
      if (!h2) {
        EXPECT_EQ(ran.out, c.out);
      }
      auto exchange = proxy->WaitForExchange();
      ASSERT_TRUE(exchange);
      EXPECT_EQ(exchange->state, traffic::kStateFailed);
      EXPECT_EQ(exchange->failure->message.key(), c.failure);
      std::lock_guard lock(mu);
      ASSERT_EQ(marks.size(), 1u);
      if (c.name == "cut") {
        EXPECT_EQ(exchange->upstream->body.size, 1000);
        EXPECT_EQ(exchange->response->body.size, 500);
        EXPECT_EQ(marks[0].bytes, 500);
        EXPECT_EQ(marks[0].total_bytes, 1000);
      }
    }
  }
}

TEST_F(StubChaosTest, DelayIsWaitedAndAHangIsPublishedPendingThenFinal) {
  auto proxy = Start(nullptr, [] {
    ChaosPlan plan;
    plan.request_delay = 1s;
    return plan;
  });
  Ran delayed = proxy->Curl({"-o", "/dev/null", "-w", "%{time_total}", plain_.URL("/real")});
  ASSERT_EQ(delayed.status, 0) << delayed.err;
  EXPECT_GE(std::stod(delayed.out), 1.0);

  struct Case {
    std::string max_time;
    traffic::ChaosHangReason reason;
    std::string failure;
  };
  for (const Case& c : {Case{"20", traffic::kHangLimit, "domain.traffic.chaos.held"},
                        Case{"1", traffic::kHangClient, "domain.traffic.chaos.gave-up"}}) {
    SCOPED_TRACE(c.reason.String());
    // The connection's time-outs stay out of a hold.
    Tuning tuning;
    tuning.serve.idle = 300ms;
    tuning.serve.read_header = 300ms;
    auto held = Start(
        nullptr, [] { return HangFor(2s); }, tuning);
    Ran ran = held->Curl({"--max-time", c.max_time, plain_.URL("/real")});
    EXPECT_NE(ran.status, 0);
    auto final = held->WaitForExchange(2);
    ASSERT_TRUE(final);
    auto both = held->exchanges();
    EXPECT_EQ(both[0].id, both[1].id);
    EXPECT_EQ(both[0].state, traffic::kStatePending);
    ASSERT_EQ(both[0].chaos.effects.size(), 1u);
    EXPECT_TRUE(both[0].chaos.effects[0].reason.String().empty());
    EXPECT_EQ(final->state, traffic::kStateFailed);
    ASSERT_EQ(final->chaos.effects.size(), 1u);
    EXPECT_EQ(final->chaos.effects[0].reason, c.reason);
    EXPECT_EQ(final->failure->message.key(), c.failure);
  }
  EXPECT_EQ(Upstream(), 1u);
}

TEST_F(StubChaosTest, ThrottledDownloadAndUpload) {
  plain_.Handle("/big", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write(Origin::Reply(200, std::string(100 * 1024, 'b')));
  });
  auto proxy = Start(nullptr, [] {
    ChaosPlan plan;
    plan.speed = ChaosSpeed{.preset = "slow", .down_kbps = 10, .up_kbps = 2, .latency = {}};
    return plan;
  });
  Ran down =
      proxy->Curl({"-o", "/dev/null", "-w", "%{size_download} %{time_total}", plain_.URL("/big")});
  ASSERT_EQ(down.status, 0) << down.err;
  double seconds = std::stod(down.out.substr(down.out.find(' ') + 1));
  EXPECT_EQ(down.out.substr(0, down.out.find(' ')), "102400");
  EXPECT_GT(seconds, 8.5);
  EXPECT_LT(seconds, 13.0);

  // The upload reaches a listening nc at the throttled rate.
  int port;
  {
    asio::io_context io;
    tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    port = probe.local_endpoint().port();
  }
  Process nc({"nc", "-l", "127.0.0.1", std::to_string(port)});
  std::this_thread::sleep_for(200ms);
  std::string body = std::string(8 * 1024, 'u') + "END";
  auto start = std::chrono::steady_clock::now();
  std::jthread upload([&] {
    (void)proxy->Curl({"--max-time", "15", "--data-binary", body,
                       "http://127.0.0.1:" + std::to_string(port) + "/up"});
  });
  ASSERT_TRUE(nc.WaitFor("END", 15s));
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // 8 KiB at 2 KiB/s, less the first chunk's credit.
  EXPECT_GT(took, 3.0);
  EXPECT_LT(took, 7.0);
  EXPECT_NE(nc.out().find("Content-Length: 8195"), std::string::npos);
}

// A body that announces more bytes than it has, as a file cut short after it was opened.
class ShortReader final : public BodyReader {
 public:
  l10n::Result<std::size_t> Read(std::span<char> buffer) override {
    std::size_t n = std::min<std::size_t>(buffer.size(), 10 - given_);
    std::fill_n(buffer.data(), n, 's');
    given_ += n;
    return n;
  }

 private:
  std::size_t given_ = 0;
};

TEST_F(StubChaosTest, ChaosOnStubAnswersAndStubBodiesShorterThanAnnounced) {
  fs::path hundred = Body("hundred.txt", std::string(100, 'h'));
  std::atomic<int> opened = 0;
  struct Case {
    std::string name;
    std::function<void(ChaosPlan&)> plan;  // none: no chaos
    bool short_body;
    int exit;
    std::string out;  // "%{http_code} %{size_download}"
    std::string failure;
  };
  const Case cases[] = {
      {"cut",
       [](ChaosPlan& p) {
         p.network = ChaosNetwork{traffic::kNetworkCutBody, {}, {}};
       },
       false, 18, "200 50", "domain.traffic.chaos.cut.bytes"},
      {"error before",
       [](ChaosPlan& p) {
         p.error = ChaosError{503, {}, traffic::kMomentBefore};
       },
       false, 0, "503 45", ""},
      {"short body", nullptr, true, 18, "200 10", "proxy.stub.send-failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    opened = 0;
    auto proxy = Start(
        [&](const StubRequest&) -> std::optional<Stub> {
          BodyOpener open = OpenFile(hundred);
          if (c.short_body) {
            open = []() -> l10n::Result<OpenedBody> {
              return OpenedBody{.reader = std::make_unique<ShortReader>(), .size = 20};
            };
          }
          return MockOf([&opened, open] {
            ++opened;
            return open();
          });
        },
        c.plan ? std::function<std::optional<ChaosPlan>()>([&] {
          ChaosPlan plan;
          c.plan(plan);
          return plan;
        })
               : nullptr);
    Ran ran = proxy->Curl(
        {"-o", "/dev/null", "-w", "%{http_code} %{size_download}", plain_.URL("/real")});
    EXPECT_EQ(ran.status, c.exit) << ran.err;
    EXPECT_EQ(ran.out, c.out);
    auto exchange = proxy->WaitForExchange();
    ASSERT_TRUE(exchange);
    EXPECT_EQ(exchange->mock.id, "m1");
    EXPECT_EQ(opened, c.name == "error before" ? 0 : 1);
    if (c.failure.empty()) {
      EXPECT_EQ(exchange->state, traffic::kStateCompleted);
    } else {
      ASSERT_TRUE(exchange->failure);
      EXPECT_EQ(exchange->failure->message.key(), c.failure);
    }
    if (c.name == "cut") {
      EXPECT_EQ(exchange->upstream->body.size, 100);
    }
  }
  EXPECT_EQ(Upstream(), 0u);
}

TEST_F(StubChaosTest, ABodyBreakingOffBeforeAnErrorAfterTheServerIsABodyFailure) {
  plain_.Handle("/broken", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");
    ex.Reset();
  });
  auto proxy = Start(nullptr, [] {
    ChaosPlan plan;
    plan.error = ChaosError{500, {}, traffic::kMomentAfter};
    return plan;
  });
  Ran ran = proxy->Curl({"-w", "|%{http_code}", plain_.URL("/broken")});
  EXPECT_TRUE(ran.out.starts_with("Varnholt Dravo: ")) << ran.out;
  EXPECT_TRUE(ran.out.ends_with("\n|502")) << ran.out;
  auto exchange = proxy->WaitForExchange();
  ASSERT_TRUE(exchange);
  EXPECT_EQ(exchange->failure->stage, traffic::kStageBody);
  EXPECT_EQ(exchange->upstream->body.size, 10);
}

TEST_F(StubChaosTest, StoppingTheProxyEndsAHangAtOnce) {
  auto proxy = Start(nullptr, [] { return HangFor(60s); });
  std::jthread client([&] { (void)proxy->Curl({plain_.URL("/real")}); });
  ASSERT_TRUE(proxy->WaitForExchange(1));
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(proxy->server().Stop());
  auto final = proxy->WaitForExchange(2);
  ASSERT_TRUE(final);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_EQ(final->chaos.effects.size(), 1u);
  EXPECT_EQ(final->chaos.effects[0].reason, traffic::kHangStop);
  EXPECT_EQ(final->failure->message.key(), "domain.traffic.chaos.stopped");
}

}  // namespace
}  // namespace dravo::proxy
