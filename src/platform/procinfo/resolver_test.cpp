#include "platform/procinfo/resolver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace dravo::procinfo {
namespace {

TEST(ResolverTest, OnlyLoopbackClientsAreLookedUp) {
  EXPECT_EQ(LocalPort("127.0.0.1:5000"), 5000u);
  EXPECT_EQ(LocalPort("[::1]:443"), 443u);
  EXPECT_FALSE(LocalPort("192.168.1.5:5000").has_value());
  EXPECT_FALSE(LocalPort("localhost:5000").has_value());
  EXPECT_FALSE(LocalPort("127.0.0.1:0").has_value());
  EXPECT_FALSE(LocalPort("127.0.0.1").has_value());
  Resolver r;
  EXPECT_FALSE(r.Lookup("10.0.0.2:5000").has_value());
  std::optional<Owner> owner = Owner{1, "stale"};
  EXPECT_TRUE(r.TryLookup("10.0.0.2:5000", owner)) << "a remote client needs no look";
  EXPECT_FALSE(owner.has_value());
  EXPECT_FALSE(r.TryLookup("127.0.0.1:5000", owner)) << "a local one does";
}

// A loopback listener; Accept answers the client's "127.0.0.1:port".
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(fd_, 8), 0);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~Listener() { close(fd_); }
  int port() const { return port_; }
  std::string Accept(int& conn) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    conn = accept(fd_, reinterpret_cast<sockaddr*>(&peer), &len);
    return "127.0.0.1:" + std::to_string(ntohs(peer.sin_port));
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(ResolverTest, FindsThisProcessOnEachNewConnection) {
  Listener server;
  Resolver r;
  for (int round = 0; round < 2; ++round) {
    int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int conn = -1;
    std::string peer = server.Accept(conn);
    // Found by the tables, and found at once when the port it connected to is known.
    auto owner = r.Lookup(peer, round == 0 ? 0 : static_cast<std::uint32_t>(server.port()));
    ASSERT_TRUE(owner.has_value()) << "round " << round;
    EXPECT_EQ(owner->pid, static_cast<std::uint32_t>(getpid()));
    EXPECT_EQ(owner->name, "dravo_platform_procinfo_test");
    close(client);
    close(conn);
  }
}

// Programs started one after another, each with one connection (as `curl -x` is run), are each
// named while their connection is open, and no longer once it has closed.
TEST(ResolverTest, FindsEachNewClientProgram) {
  Listener server;
  Resolver r;
  std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  for (int round = 0; round < 3; ++round) {
    std::vector<std::string> args = {"curl", "-s", "-o", "/dev/null", "-m", "10", url};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ), 0);
    int conn = -1;
    std::string peer = server.Accept(conn);
    const auto to = static_cast<std::uint32_t>(server.port());
    auto owner = r.Lookup(peer, to);
    ASSERT_TRUE(owner.has_value()) << "round " << round;
    EXPECT_EQ(owner->pid, static_cast<std::uint32_t>(pid));
    EXPECT_EQ(owner->name, "curl");
    close(conn);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_FALSE(r.Lookup(peer, to).has_value()) << "round " << round;
    EXPECT_FALSE(r.Lookup(peer).has_value()) << "round " << round;
  }
}

}  // namespace
}  // namespace dravo::procinfo
