#include "chaosnet/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "chaosnet/error_reply.h"
#include "chaosnet/errors.h"

namespace dravo::chaosnet {
namespace {

namespace asio = httpserver::asio;
using namespace std::chrono_literals;

template <class T>
T RunTask(asio::io_context& io, Task<T> task) {
  auto done = asio::co_spawn(io, std::move(task), asio::use_future);
  io.restart();
  io.run();
  return done.get();
}

double Seconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

TEST(WaitTest, WaitsEndWithTheirTimeTheClientOrTheStop) {
  asio::io_context io;
  {
    RequestContext request;
    request.Cancel();
    EXPECT_TRUE(RunTask(io, Wait(request, 0s))) << "no wait: the ended request does not matter";
    EXPECT_FALSE(RunTask(io, Wait(request, 1s)));
  }
  {
    RequestContext request;
    auto waited = RunTask(io, Latency(request, {}, 100ms));
    EXPECT_TRUE(waited.result);
    EXPECT_EQ(waited.time, 100ms) << "never more than asked";
  }
  {
    // The client cancels from the loop after 50 ms.
    RequestContext request;
    asio::steady_timer later(io, 50ms);
    later.async_wait([&](auto) { request.Cancel(); });
    auto waited = RunTask(io, Latency(request, {}, 10s));
    ASSERT_FALSE(waited.result);
    EXPECT_FALSE(waited.result.error().Is(kStoppedSlowedTransfer));
    EXPECT_LT(Seconds(waited.time), 1.0);
  }
  {
    // The server stops from another thread; the request then ends too.
    RequestContext request;
    std::stop_source stop;
    std::jthread stopper([&] {
      std::this_thread::sleep_for(50ms);
      stop.request_stop();
    });
    auto slept = RunTask(io, Sleep(request, stop.get_token())(10s));
    ASSERT_FALSE(slept);
    EXPECT_TRUE(slept.error().Is(kStoppedSlowedTransfer));
    request.Cancel();
    EXPECT_TRUE(
        RunTask(io, Sleep(request, stop.get_token())(1s)).error().Is(kStoppedSlowedTransfer))
        << "both ended: the stop wins";
  }
}

TEST(WaitTest, HangsReportWhyTheyEnded) {
  asio::io_context io;
  {
    RequestContext request;
    auto held = RunTask(io, Hang(request, {}, 60ms));
    EXPECT_EQ(held.reason, traffic::kHangLimit);
    EXPECT_EQ(held.time, 60ms);
    EXPECT_EQ(RunTask(io, Hang(request, {}, 0s)).reason, traffic::kHangLimit);
  }
  {
    // The client closes its side: the probe sees it although nothing cancelled the request.
    RequestContext request;
    auto started = std::chrono::steady_clock::now();
    request.client_gone = [&] { return std::chrono::steady_clock::now() - started > 200ms; };
    auto held = RunTask(io, Hang(request, {}, 60s));
    EXPECT_EQ(held.reason, traffic::kHangClient);
    EXPECT_GE(Seconds(held.time), 0.2);
    EXPECT_LT(Seconds(held.time), 1.0);
  }
  {
    RequestContext request;
    std::stop_source stop;
    std::jthread stopper([&] {
      std::this_thread::sleep_for(100ms);
      stop.request_stop();
    });
    auto held = RunTask(io, Hang(request, stop.get_token(), 60s));
    EXPECT_EQ(held.reason, traffic::kHangStop);
    EXPECT_LT(Seconds(held.time), 1.0);
  }
}

TEST(ErrorReplyTest, BodyAndHeadersFollowTheStatus) {
  struct Case {
    int status;
    std::chrono::nanoseconds retry_after;
    std::string body;
    std::string retry_header;  // empty: none
  };
  for (const auto& c : {
           Case{503, 30s, "Varnholt Dravo chaos: 503 Service Unavailable", "30"},
           Case{503, 500ms, "Varnholt Dravo chaos: 503 Service Unavailable", ""},
           Case{429, 2500ms, "Varnholt Dravo chaos: 429 Too Many Requests", "2"},
           Case{500, 30s, "Varnholt Dravo chaos: 500 Internal Server Error", ""},
           Case{418, 0s, "Varnholt Dravo chaos: 418 I'm a teapot", ""},
           Case{599, 0s, "Varnholt Dravo chaos: 599", ""},
       }) {
    ErrorReply reply{.status = c.status, .retry_after = c.retry_after};
    EXPECT_EQ(reply.Body(), c.body);
    traffic::Header header{{"Content-Type", {"application/json"}}};
    reply.SetHeaders(header);
    EXPECT_EQ(header["Content-Type"], std::vector<std::string>{"text/plain; charset=utf-8"});
    EXPECT_EQ(header["Content-Length"], std::vector<std::string>{std::to_string(c.body.size())});
    EXPECT_EQ(header["X-Content-Type-Options"], std::vector<std::string>{"nosniff"});
    if (c.retry_header.empty()) {
      EXPECT_FALSE(header.contains("Retry-After")) << c.status;
    } else {
      EXPECT_EQ(header["Retry-After"], std::vector<std::string>{c.retry_header});
    }
  }
}

}  // namespace
}  // namespace dravo::chaosnet
