#include "httpserver/listener.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "httpserver/event_loops.h"
#include "httpserver/headers.h"
#include "testing/command.h"
#include "testing/temp_dir.h"

namespace dravo::httpserver {
namespace {

// A fixed reply: the whole server beside the listener.
class Hello final : public Handler {
 public:
  Task<void> ServeHTTP(ResponseWriter& writer, IncomingRequest& request) override {
    SetHeader(writer.header(), "Content-Type", "text/plain");
    writer.WriteHeader(request.target.url.path == "/missing" ? 404 : 200);
    co_await writer.Finish("hello " + request.method + " " + request.target.url.path + "\n");
  }
};

// Reads the body, then waits up to 20 s on a timer that the request's cancellation stops; on
// "/early" it registers for the cancellation before reading the body.
class Waiter final : public Handler {
 public:
  struct Seen {
    bool cancelled = false;
    std::string body;
  };

  Task<void> ServeHTTP(ResponseWriter& writer, IncomingRequest& request) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::seconds(20));
    auto stop = [&timer] { timer.cancel(); };
    RequestContext::Registration early;
    if (request.target.url.path == "/early") early = request.context->OnCancel(stop);
    Seen seen;
    std::array<char, 4096> buffer;
    while (request.body) {
      auto n = co_await request.body->Read(buffer);
      if (!n || *n == 0) break;
      seen.body.append(buffer.data(), *n);
    }
    auto registration = request.context->OnCancel(stop);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    seen.cancelled = request.context->cancelled();
    {
      std::lock_guard lock(mu_);
      seen_.push_back(std::move(seen));
    }
    changed_.notify_all();
    co_await writer.Finish("late");
  }

  // What the `n`th request (from 0) saw, once it has ended its wait; none after 10 s.
  std::optional<Seen> Request(std::size_t n) {
    std::unique_lock lock(mu_);
    if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return seen_.size() > n; })) {
      return std::nullopt;
    }
    return seen_[n];
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
};

// curl's output, the proxy settings of the environment ignored.
std::string Curl(const std::string& args) {
  return dravo::testing::Shell("curl -sS --noproxy '*' " + args).output;
}

class ListenerTest : public ::testing::Test {
 protected:
  ListenerTest() : work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
  ~ListenerTest() override {
    work_.reset();
    io_.stop();
    thread_.join();
  }

  asio::io_context io_{1};
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
  Hello hello_;
};

TEST_F(ListenerTest, ServesAFixedReplyOverKeptConnections) {
  Listener listener({io_.get_executor()}, hello_, ServeSettings{});
  ASSERT_FALSE(listener.Start({asio::ip::make_address("127.0.0.1"), 0}, nullptr));
  std::string base = "http://127.0.0.1:" + std::to_string(listener.LocalEndpoint().port());

  EXPECT_EQ(Curl("-w '%{http_code} %{num_connects}\\n' " + base + "/a " + base + "/missing"),
            "hello GET /a\n200 1\nhello GET /missing\n404 0\n");
  EXPECT_EQ(Curl("-X POST -d x " + base + "/b"), "hello POST /b\n");
  listener.Stop(std::chrono::seconds(1));
  EXPECT_NE(Curl("--max-time 2 " + base + "/a").find("curl:"), std::string::npos);
}

TEST_F(ListenerTest, AClientLeavingWhileItsRequestWaitsCancelsIt) {
  Waiter waiter;
  Listener listener({io_.get_executor()}, waiter, ServeSettings{});
  ASSERT_FALSE(listener.Start({asio::ip::make_address("127.0.0.1"), 0}, nullptr));
  std::string base = "http://127.0.0.1:" + std::to_string(listener.LocalEndpoint().port());
  // A body larger than one read: watching the client before it is read would take its bytes.
  dravo::testing::TempDir dir;
  std::string body;
  for (int i = 0; body.size() < 256 * 1024; ++i) body += std::to_string(i) + ",";
  std::string file = dir.File("body");
  std::ofstream(file) << body;

  struct Case {
    std::string args;
    std::string body;
  };
  std::vector<Case> cases = {{base + "/wait", ""},
                             {"--data-binary @" + file + " " + base + "/wait", body},
                             {"--data-binary @" + file + " " + base + "/early", body}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.args);
    (void)Curl("--max-time 1 " + c.args);
    std::optional<Waiter::Seen> seen = waiter.Request(i);
    ASSERT_TRUE(seen) << "the wait did not end when the client left";
    EXPECT_TRUE(seen->cancelled);
    EXPECT_EQ(seen->body.size(), c.body.size());
    EXPECT_TRUE(seen->body == c.body);
  }
  listener.Stop(std::chrono::seconds(1));
}

TEST_F(ListenerTest, ABusyAddressIsRefused) {
  Listener first({io_.get_executor()}, hello_, ServeSettings{});
  ASSERT_FALSE(first.Start({asio::ip::make_address("127.0.0.1"), 0}, nullptr));
  Listener second({io_.get_executor()}, hello_, ServeSettings{});
  EXPECT_EQ(second.Start(first.LocalEndpoint(), nullptr), asio::error::address_in_use);
  first.Stop(std::chrono::seconds(1));
}

TEST_F(ListenerTest, StopReturnsOnlyOnceTheAcceptingHasEnded) {
  // The loop is busy while the listener starts and stops, so its accepting runs only after.
  asio::post(io_, [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
  {
    Listener listener({io_.get_executor()}, hello_, ServeSettings{});
    ASSERT_FALSE(listener.Start({asio::ip::make_address("127.0.0.1"), 0}, nullptr));
    listener.Stop(std::chrono::seconds(5));
  }
  // Whatever the loop still had of the destroyed listener has run by now.
  std::promise<void> drained;
  asio::post(io_, [&drained] { drained.set_value(); });
  drained.get_future().wait();
}

TEST(ListenerLoops, ALoopStartsWithItsFirstConnection) {
  Hello hello;
  EventLoops loops(3);
  Listener listener(loops, hello, ServeSettings{});
  loops.Run();
  ASSERT_FALSE(listener.Start({asio::ip::make_address("127.0.0.1"), 0}, nullptr));
  // The first loop accepts, and takes the first connection.
  EXPECT_EQ(loops.Started(), 1u);
  std::string url = "http://127.0.0.1:" + std::to_string(listener.LocalEndpoint().port()) + "/a";
  EXPECT_EQ(Curl(url), "hello GET /a\n");
  EXPECT_EQ(loops.Started(), 1u);
  EXPECT_EQ(Curl(url), "hello GET /a\n");
  EXPECT_EQ(loops.Started(), 2u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Curl(url), "hello GET /a\n");
  EXPECT_EQ(loops.Started(), 3u);
  listener.Stop(std::chrono::seconds(1));
  loops.Stop();
  loops.Shutdown();
  listener.DropConnections();
}

}  // namespace
}  // namespace dravo::httpserver
