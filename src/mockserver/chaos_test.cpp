// Chaos on mock replies, seen by real clients: delays, error replies, drops, hangs, cut bodies
// and slowed transfers, and what each records into the hit.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "mockserver/test_support.h"

namespace dravo::mockserver {
namespace {

using namespace test;

// A chaos source the test sets: one plan for every request.
struct Plans {
  std::mutex mu;
  std::optional<chaos::Plan> plan;

  void Set(chaos::Plan p) {
    std::lock_guard lock(mu);
    p.applied = true;
    p.rule_id = "rule-1";
    plan = std::move(p);
  }
  ChaosSource Source() {
    return [this](std::string_view, std::string_view) -> std::optional<Chaos> {
      std::lock_guard lock(mu);
      if (!plan) return std::nullopt;
      traffic::ChaosRef mark{.profile_id = "p",
                             .profile_name = "Profile",
                             .rule_id = "rule-1",
                             .rule_label = "Rule",
                             .seed = "ABCD-EFGH",
                             .sequence = 1,
                             .effects = {}};
      return Chaos{*plan, mark};
    };
  }
};

chaos::Plan With(chaos::ErrorPlan error) {
  chaos::Plan plan;
  plan.error = error;
  return plan;
}
chaos::Plan With(chaos::NetworkPlan network) {
  chaos::Plan plan;
  plan.network = network;
  return plan;
}
chaos::Plan With(chaos::SpeedPlan speed) {
  chaos::Plan plan;
  plan.speed = speed;
  return plan;
}
chaos::Plan Delays(std::chrono::nanoseconds request, std::chrono::nanoseconds response) {
  chaos::Plan plan;
  plan.request_delay = request;
  plan.response_delay = response;
  return plan;
}

class ChaosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.Add(Endpoint("data", "", "/data", 200, {{"Content-Type", "text/plain"}}),
          std::string(10000, 'd'));
    f.Add(Endpoint("empty", "GET", "/empty", 204));
    f.Add(Endpoint("upload", "POST", "/upload"), "thanks");
  }
  Server& Start(std::function<void(Options&)> adjust = nullptr) {
    Options options = f.MakeOptions();
    options.chaos = plans.Source();
    if (adjust) adjust(options);
    return f.Start(std::move(options));
  }
  Hit OnlyHit() {
    auto hits = f.WaitForHits(1);
    EXPECT_EQ(hits.size(), 1u);
    return hits.empty() ? Hit{} : hits.back();
  }

  Fixture f;
  Plans plans;
};

TEST_F(ChaosTest, AnErrorReplyIsTheChaosTextByteForByte) {
  Start();
  plans.Set(With(chaos::ErrorPlan{
      .status = 503, .retry_after = std::chrono::seconds(30), .moment = traffic::kMomentBefore}));
  Ran ran = f.Curl({"-i", f.URL("/data")});
  EXPECT_EQ(ran.out,
            "HTTP/1.1 503 Service Unavailable\r\n"
            "Content-Length: 45\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Retry-After: 30\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "\r\n"
            "Varnholt Dravo chaos: 503 Service Unavailable");
  Ran head = f.Curl({"-I", f.URL("/data")});
  EXPECT_NE(head.out.find("Content-Length: 45\r\n"), std::string::npos) << head.out;
  EXPECT_EQ(head.out.find("Varnholt Dravo chaos"), std::string::npos);

  plans.Set(With(chaos::ErrorPlan{
      .status = 500, .retry_after = std::chrono::seconds(30), .moment = traffic::kMomentAfter}));
  Ran after = f.Curl({"-i", f.URL("/data")});
  EXPECT_EQ(after.out.find("Retry-After"), std::string::npos);
  EXPECT_NE(after.out.find("\r\n\r\nVarnholt Dravo chaos: 500 Internal Server Error"),
            std::string::npos);

  auto hits = f.WaitForHits(3);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].outcome, kOutcomeChaos);
  EXPECT_EQ(hits[0].status, 503);
  EXPECT_EQ(hits[0].chaos.rule_id, "rule-1");
  EXPECT_EQ(hits[0].chaos.profile_name, "Profile");
  ASSERT_EQ(hits[0].chaos.effects.size(), 1u);
  EXPECT_EQ(hits[0].chaos.effects[0].kind, traffic::kEffectError);
  EXPECT_EQ(hits[0].chaos.effects[0].retry_after_sec, 30);
  EXPECT_EQ(hits[0].chaos.effects[0].moment, traffic::kMomentBefore);
  EXPECT_EQ(hits[2].chaos.effects[0].retry_after_sec, 0);
}

TEST_F(ChaosTest, DropsAndCutsEndTheConnection) {
  Start();
  plans.Set(With(chaos::NetworkPlan{
      .kind = traffic::kNetworkDrop, .moment = traffic::kMomentBefore, .hang = {}}));
  Ran dropped = f.Curl({f.URL("/data")});
  EXPECT_EQ(dropped.status, 52) << dropped.out;  // empty reply

  plans.Set(With(chaos::NetworkPlan{
      .kind = traffic::kNetworkCutBody, .moment = traffic::kMomentAfter, .hang = {}}));
  Ran cut = f.Curl({"-i", "-w", "|%{size_download}", f.URL("/data")});
  EXPECT_EQ(cut.status, 18) << cut.out;  // partial file
  EXPECT_NE(cut.out.find("Content-Length: 10000\r\n"), std::string::npos);
  EXPECT_NE(cut.out.find("|5000"), std::string::npos) << cut.out;
  Ran empty = f.Curl({f.URL("/empty")});
  EXPECT_EQ(empty.status, 52) << "a cut of no body is a drop";

  auto hits = f.WaitForHits(3);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].status, 0);
  EXPECT_EQ(hits[0].outcome, kOutcomeChaos);
  EXPECT_EQ(hits[0].chaos.effects.at(0).network, traffic::kNetworkDrop);
  EXPECT_EQ(hits[1].status, 200);
  const auto& effect = hits[1].chaos.effects.at(0);
  EXPECT_EQ(effect.network, traffic::kNetworkCutBody);
  EXPECT_EQ(effect.bytes, 5000);
  EXPECT_EQ(effect.total_bytes, 10000);
  EXPECT_EQ(hits[2].chaos.effects.at(0).network, traffic::kNetworkDrop);
  EXPECT_EQ(hits[2].chaos.effects.at(0).moment, traffic::kMomentAfter);
}

TEST_F(ChaosTest, HangsEndAtTheirTimeWhenTheClientLeavesOrTheServerStops) {
  Server& server = Start();
  plans.Set(With(chaos::NetworkPlan{.kind = traffic::kNetworkHang,
                                    .moment = traffic::kMomentBefore,
                                    .hang = std::chrono::milliseconds(800)}));
  Ran limit = f.Curl({f.URL("/data")});
  EXPECT_EQ(limit.status, 52);
  EXPECT_GE(limit.seconds, 0.8);

  plans.Set(With(chaos::NetworkPlan{.kind = traffic::kNetworkHang,
                                    .moment = traffic::kMomentBefore,
                                    .hang = std::chrono::seconds(60)}));
  Ran gave_up = f.Curl({"--max-time", "1", f.URL("/data")});
  EXPECT_EQ(gave_up.status, 28);
  auto hits = f.WaitForHits(2);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].chaos.effects.at(0).reason, traffic::kHangLimit);
  EXPECT_EQ(hits[0].chaos.effects.at(0).limit_ms, 800);
  const auto& client = hits[1].chaos.effects.at(0);
  EXPECT_EQ(client.reason, traffic::kHangClient);
  EXPECT_EQ(client.limit_ms, 60000);
  EXPECT_GE(client.ms, 900);
  EXPECT_LT(client.ms, 3000);

  // A pipelined second request is no close: the hang lasts until the client really leaves.
  std::string pipelined =
      f.Raw("GET /data HTTP/1.1\r\nHost: x\r\n\r\nGET /data HTTP/1.1\r\nHost: x\r\n\r\n", 1s);
  EXPECT_EQ(pipelined, "");
  hits = f.WaitForHits(3);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[2].chaos.effects.at(0).reason, traffic::kHangClient);
  EXPECT_GE(hits[2].chaos.effects.at(0).ms, 900);

  std::jthread held([&] { (void)f.Curl({"--max-time", "20", f.URL("/data")}); });
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(server.Stop());
  held.join();
  hits = f.WaitForHits(4);
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[3].chaos.effects.at(0).reason, traffic::kHangStop);
}

TEST_F(ChaosTest, DelaysAreWaitedAndRecorded) {
  Start();
  plans.Set(Delays(600ms, 300ms));
  Ran ran = f.Curl({f.URL("/data")});
  EXPECT_EQ(ran.out, std::string(10000, 'd'));
  EXPECT_GE(ran.seconds, 0.9);
  Hit hit = OnlyHit();
  EXPECT_EQ(hit.outcome, kOutcomeMock);
  ASSERT_EQ(hit.chaos.effects.size(), 2u);
  EXPECT_EQ(hit.chaos.effects[0].kind, traffic::kEffectRequestDelay);
  EXPECT_NEAR(static_cast<double>(hit.chaos.effects[0].ms), 600, 100);
  EXPECT_EQ(hit.chaos.effects[1].kind, traffic::kEffectResponseDelay);
}

TEST_F(ChaosTest, AThrottledDownloadKeepsItsRateInPacedChunks) {
  Start();
  std::string big(192 * 1024, 'b');
  f.Add(Endpoint("big", "GET", "/big"), big);
  plans.Set(With(chaos::SpeedPlan{.down_bps = 64 * 1024,
                                  .up_bps = 0,
                                  .latency = std::chrono::milliseconds(0),
                                  .preset = chaos::kPresetCustom}));
  Ran ran = f.Curl({"-o", "/dev/null", "-w", "%{speed_download}", f.URL("/big")});
  ASSERT_EQ(ran.status, 0) << ran.out;
  double speed = std::stod(ran.out);
  EXPECT_NEAR(speed, 64 * 1024, 64 * 1024 * 0.1);

  // Raw reads show the pieces: a tenth of the rate each, about 100 ms apart, never a burst.
  std::vector<Fixture::Arrival> arrivals;
  std::string response = f.Raw("GET /big HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                               std::chrono::seconds(10), arrivals);
  EXPECT_EQ(response.size() - response.find("\r\n\r\n") - 4, big.size());
  const std::size_t chunk = 64 * 1024 / 10;
  std::size_t pieces = 0;
  for (std::size_t i = 0; i < arrivals.size(); ++i) {
    if (arrivals[i].bytes >= chunk / 2) ++pieces;
    // Whatever arrives within any 300 ms is at most four pieces' worth.
    std::size_t window = 0;
    for (std::size_t j = i; j < arrivals.size() && arrivals[j].at - arrivals[i].at < 300ms; ++j) {
      window += arrivals[j].bytes;
    }
    EXPECT_LE(window, 4 * chunk + 512) << "a burst at " << i;
  }
  EXPECT_GE(pieces, 25u) << "30 pieces of a tenth of the rate";
  Hit hit = f.WaitForHits(2).back();
  ASSERT_EQ(hit.chaos.effects.size(), 1u);
  EXPECT_EQ(hit.chaos.effects[0].kind, traffic::kEffectSpeed);
  EXPECT_EQ(hit.chaos.effects[0].down_kbps, 64);
  EXPECT_EQ(hit.chaos.effects[0].preset, "custom");
}

TEST_F(ChaosTest, SlowTransfersOutliveTheReadAndWriteLimits) {
  Start([](Options& options) {
    options.read_timeout = std::chrono::seconds(1);
    options.write_timeout = std::chrono::seconds(1);
  });
  plans.Set(With(chaos::SpeedPlan{.down_bps = 4 * 1024,
                                  .up_bps = 2 * 1024,
                                  .latency = std::chrono::milliseconds(100),
                                  .preset = chaos::kPresetCustom}));
  std::string upload(5000, 'u');
  Ran up = f.Curl({"-d", upload, f.URL("/upload")});
  EXPECT_EQ(up.out, "thanks");
  EXPECT_GE(up.seconds, 2.0) << "5000 bytes at 2 KB/s";
  Ran down = f.Curl({"-w", "|%{size_download}", "-o", "/dev/null", f.URL("/data")});
  EXPECT_EQ(down.status, 0) << down.out;
  EXPECT_EQ(down.out, "|10000");
  EXPECT_GE(down.seconds, 2.0) << "10000 bytes at 4 KB/s";
  auto hits = f.WaitForHits(2);
  ASSERT_EQ(hits.size(), 2u);
  for (const auto& hit : hits) {
    EXPECT_EQ(hit.outcome, kOutcomeMock);
    ASSERT_EQ(hit.chaos.effects.size(), 1u) << "one speed effect per request";
    EXPECT_EQ(hit.chaos.effects[0].up_kbps, 2);
    EXPECT_EQ(hit.chaos.effects[0].latency_ms, 100);
  }

  // A client that stops sending its body is cut at the read limit all the same.
  auto started = std::chrono::steady_clock::now();
  plans.plan.reset();
  std::string stalled =
      f.Raw("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n0123456789",
            std::chrono::seconds(5));
  (void)stalled;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

TEST_F(ChaosTest, AStopEndsASlowTransferAndTheHitIsStillReported) {
  Server& server = Start();
  plans.Set(With(chaos::SpeedPlan{.down_bps = 1024,
                                  .up_bps = 0,
                                  .latency = std::chrono::milliseconds(0),
                                  .preset = chaos::kPresetCustom}));
  std::jthread slow([&] { (void)f.Curl({"--max-time", "20", "-o", "/dev/null", f.URL("/data")}); });
  std::this_thread::sleep_for(800ms);
  auto stopping = std::chrono::steady_clock::now();
  ASSERT_TRUE(server.Stop());
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(2));
  slow.join();
  Hit hit = OnlyHit();
  EXPECT_EQ(hit.outcome, kOutcomeAborted);
}

// Reads until the server closes the connection or the limit passes; whether it closed.
bool ReadToClose(int fd, std::chrono::milliseconds limit, std::string* out = nullptr) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[16384];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return false;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return true;
    if (out) out->append(buffer, static_cast<std::size_t>(n));
  }
}

// Cut bodies, drops and hangs, on one server, from many clients at once and in every way a
// client may leave: afterwards plain requests are still served.
TEST(ChaosStressTest, ManyCutsDropsAndHangsLeaveTheServerServing) {
  Fixture f;
  const std::string body(10000, 'b');
  for (const char* path : {"/cut", "/drop", "/hang", "/stall", "/plain"}) {
    f.Add(Endpoint(std::string(path + 1), "", path, 200, {{"Content-Type", "text/plain"}}), body);
  }
  // Cut while the client still reads, or has stopped reading.
  f.Add(Endpoint("big", "", "/big", 200), std::string(4 << 20, 'B'));
  Options options = f.MakeOptions();
  options.chaos = [](std::string_view, std::string_view path) -> std::optional<Chaos> {
    chaos::Plan plan;
    plan.applied = true;
    plan.rule_id = "rule-1";
    if (path == "/cut" || path == "/big") {
      plan.network = {
          .kind = traffic::kNetworkCutBody, .moment = traffic::kMomentAfter, .hang = {}};
    } else if (path == "/drop") {
      plan.network = {.kind = traffic::kNetworkDrop, .moment = traffic::kMomentBefore, .hang = {}};
    } else if (path == "/hang") {
      plan.network = {.kind = traffic::kNetworkHang,
                      .moment = traffic::kMomentBefore,
                      .hang = std::chrono::milliseconds(20)};
    } else if (path == "/stall") {
      plan.network = {.kind = traffic::kNetworkHang,
                      .moment = traffic::kMomentBefore,
                      .hang = std::chrono::seconds(60)};
    } else {
      return std::nullopt;
    }
    return Chaos{plan, traffic::ChaosRef{.rule_id = "rule-1"}};
  };
  f.Start(std::move(options));

  constexpr int kRawThreads = 6, kRawEach = 300, kCurlThreads = 2, kCurlEach = 100;
  std::atomic<int> unanswered{0};
  auto raw = [&](int thread) {
    static constexpr std::string_view kPaths[] = {"/cut",   "/drop",  "/hang",
                                                  "/stall", "/plain", "/big"};
    for (int i = 0; i < kRawEach; ++i) {
      int fd = ConnectLoopback(f.port());
      if (fd < 0) {
        ++unanswered;
        continue;
      }
      int way = (i + thread) % 7;
      std::string_view path = kPaths[i % 6];
      std::string request = "GET " + std::string(path) + " HTTP/1.1\r\nHost: x\r\n";
      if (way == 1) {
        request += "\r\nGET /plain HTTP/1.1\r\nHost: x\r\n";  // pipelined
      }
      request += "Connection: close\r\n\r\n";
      (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      if (path == "/big" && way != 3) {
        // Reads the start, then goes.
        char start[4096];
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 5000) <= 0 || ::read(fd, start, sizeof start) <= 0) ++unanswered;
        if (i % 2) {
          linger reset{1, 0};
          ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
      } else if (way == 2 || path == "/stall") {
        // Leaves in the middle, at times with a reset.
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
        if (i % 2) {
          linger reset{1, 0};
          ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
      } else if (way == 3) {
        ::shutdown(fd, SHUT_WR);
        (void)ReadToClose(fd, 5s);
      } else if (path == "/plain") {
        std::string answer;
        (void)ReadToClose(fd, 5s, &answer);
        if (!answer.starts_with("HTTP/1.1 200 OK") || !answer.ends_with(body)) ++unanswered;
      } else {
        if (!ReadToClose(fd, 5s)) ++unanswered;
      }
      ::close(fd);
    }
  };
  auto curl = [&](int thread) {
    static constexpr std::string_view kPaths[] = {"/cut", "/drop", "/hang", "/plain", "/big"};
    for (int i = 0; i < kCurlEach; ++i) {
      std::string path(kPaths[(i + thread) % 5]);
      bool secure = i % 2 == 0;
      std::vector<std::string> args = {"--max-time", "5", "-o", "/dev/null"};
      if (secure) args.push_back(i % 4 == 0 ? "--http2" : "--http1.1");
      args.push_back(f.URL(path, secure));
      Ran ran = f.Curl(args);
      if (ran.status == 28 || (path == "/plain" && ran.status != 0)) ++unanswered;
    }
  };
  std::vector<std::jthread> clients;
  for (int t = 0; t < kRawThreads; ++t) clients.emplace_back(raw, t);
  for (int t = 0; t < kCurlThreads; ++t) clients.emplace_back(curl, t);
  clients.clear();
  EXPECT_EQ(unanswered, 0);

  for (bool secure : {false, true}) {
    Ran ran = f.Curl({"--max-time", "5", "-w", "|%{http_code}", f.URL("/plain", secure)});
    EXPECT_EQ(ran.status, 0) << ran.out;
    EXPECT_EQ(ran.out, body + "|200");
  }
}

}  // namespace
}  // namespace dravo::mockserver
