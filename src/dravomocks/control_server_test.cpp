#include "dravomocks/control_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "dravomocks/control_api.h"

namespace dravo::dravomocks {
namespace {

using namespace std::chrono_literals;

// Sends `bytes` to 127.0.0.1:`port` and reads until the server closes or `limit` passes; the
// answer and whether the server closed the connection.
std::pair<std::string, bool> Send(int port, const std::string& bytes,
                                  std::chrono::milliseconds limit) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  std::string answer;
  bool closed = false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  while (!closed && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) closed = true;
    if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return {answer, closed};
}

TEST(ControlServerTest, ABodyThatDoesNotArriveInTimeEndsItsConnectionUnanswered) {
  const std::string token(64, 't');
  ControlAPI api({.headless = nullptr,
                  .token = token,
                  .port = {},
                  .stop = [](std::string) {},
                  .now = [] { return base::Now(); },
                  .version = "1.0.0"});
  auto server = ControlServer::Bind(0, api, logging::Logger(), nullptr,
                                    ControlLimits{.read_header = 10s, .read = 500ms, .idle = 60s});
  ASSERT_TRUE(server) << server.error().Message();
  const int port = (*server)->Port();
  api.SetPort(std::to_string(port));
  (*server)->Serve();

  const std::string head = "PUT /v1/mocks HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nAuthorization: Bearer " + token + "\r\n";
  auto [slow, closed] = Send(port, head + "Content-Length: 100\r\n\r\n{", 5s);
  EXPECT_TRUE(closed);
  EXPECT_EQ(slow, "");

  // A body sent in time is answered.
  auto [whole, ended] = Send(port, head + "Content-Length: 1\r\nConnection: close\r\n\r\n{", 5s);
  EXPECT_TRUE(whole.starts_with("HTTP/1.1 400 ")) << whole;
  EXPECT_TRUE(ended);
  EXPECT_TRUE((*server)->Shutdown(1s));
}

}  // namespace
}  // namespace dravo::dravomocks
