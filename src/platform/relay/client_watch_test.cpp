#include "platform/relay/client_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>

namespace dravo::relay {
namespace {

using namespace std::chrono_literals;

// The proxy's end of a tunnel over a real socket pair; an interrupt is a byte on a pipe, which
// stays until the owner clears it, as a read deadline in the past does.
class SocketConnection : public WatchedConnection {
 public:
  explicit SocketConnection(int fd) : fd_(fd) {
    if (::pipe(wake_) != 0) std::abort();
  }
  ~SocketConnection() override {
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  Peek PeekByte() override {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
    }
    if (fds[1].revents) return Peek::kInterrupted;
    char byte;
    ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK);
    return n == 1 ? Peek::kData : Peek::kClosed;
  }
  void Interrupt() override { (void)!::write(wake_[1], "x", 1); }

 private:
  int fd_;
  int wake_[2];
};

class ClientWatchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  void TearDown() override {
    if (fds_[0] >= 0) ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  void CloseClient() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }

  static bool Cancelled(std::stop_token token, std::chrono::milliseconds wait) {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    return cv.wait_for(lock, token, wait, [] { return false; }) || token.stop_requested();
  }

  int fds_[2] = {-1, -1};  // the proxy's end, the client's end
};

TEST_F(ClientWatchTest, ClientThatGoesAwayCancelsTheRequest) {
  SocketConnection conn(fds_[0]);
  Watched watched = WatchClient(nullptr, conn);  // no body: watching at once
  EXPECT_FALSE(Cancelled(watched.watch->token(), 50ms));
  CloseClient();  // while the upstream server is still thinking
  EXPECT_TRUE(Cancelled(watched.watch->token(), 5s));
  watched.watch->Stop();
}

TEST_F(ClientWatchTest, PipelinedRequestIsLeftIntact) {
  SocketConnection conn(fds_[0]);
  struct Body : capture::Reader {
    capture::ReadResult Read(std::span<char> b) override {
      if (b.size() >= 4 && !done) {
        std::memcpy(b.data(), "body", 4);
        done = true;
        return {4, true, std::nullopt};
      }
      return {0, true, std::nullopt};
    }
    bool done = false;
  };
  Watched watched = WatchClient(std::make_shared<Body>(), conn);
  ASSERT_TRUE(watched.body);
  const std::string next = "GET /next HTTP/1.1\r\n\r\n";
  ASSERT_EQ(::write(fds_[1], next.data(), next.size()), static_cast<ssize_t>(next.size()));
  // The watch starts only when the body reaches its end.
  char buf[16];
  EXPECT_TRUE(watched.body->Read(std::span<char>(buf, sizeof buf)).end);
  EXPECT_FALSE(Cancelled(watched.watch->token(), 100ms));
  watched.watch->Stop();
  EXPECT_TRUE(watched.watch->token().stop_requested());  // the request is over either way
  std::string got(next.size(), '\0');
  ASSERT_EQ(::read(fds_[0], got.data(), got.size()), static_cast<ssize_t>(next.size()));
  EXPECT_EQ(got, next);
}

TEST_F(ClientWatchTest, StopEndsAQuietWatchAndANeverStartedOne) {
  {
    SocketConnection conn(fds_[0]);
    ClientWatch watch(conn);
    watch.Start();
    watch.Start();
    watch.Stop();  // returns once the watching thread has ended
    EXPECT_TRUE(watch.token().stop_requested());
  }
  {
    SocketConnection conn(fds_[0]);
    ClientWatch watch(conn);
    watch.Stop();
    watch.Start();  // a stopped watch never starts (else its thread would block the end)
  }
  {
    // The request's own cancellation reaches through the watch.
    SocketConnection conn(fds_[0]);
    std::stop_source request;
    ClientWatch watch(conn, request.get_token());
    EXPECT_FALSE(watch.token().stop_requested());
    request.request_stop();
    EXPECT_TRUE(watch.token().stop_requested());
  }
}

}  // namespace
}  // namespace dravo::relay
