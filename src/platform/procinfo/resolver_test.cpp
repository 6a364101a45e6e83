#include "platform/procinfo/resolver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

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

sockaddr_in Loopback(const char* ip, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  inet_pton(AF_INET, ip, &addr.sin_addr);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  return addr;
}

// A loopback listener; Accept answers the client's "ip:port".
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = Loopback("127.0.0.1", 0);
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
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(peer.sin_port));
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A program started from the path; 0 when it could not be.
pid_t Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
  return pid;
}

TEST(ResolverTest, FindsThisProcessOnEachNewConnection) {
  Listener server;
  Resolver r;
  for (int round = 0; round < 2; ++round) {
    int client = socket(AF_INET, SOCK_STREAM, 0);
    // A loopback address of its own: without the port it connected to, a lookup names no one
    // when another connection of a busy machine (one in time-wait too) has the client's
    // address and port.
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(0x7f000003);  // 127.0.0.3
    ASSERT_EQ(bind(client, reinterpret_cast<sockaddr*>(&own), sizeof own), 0);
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
    const pid_t pid = Spawn({"curl", "-s", "-o", "/dev/null", "-m", "10", url});
    ASSERT_GT(pid, 0);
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

// A client socket from `ip` (port chosen by the system) connected to `to`.
int Connect(const char* ip, int to, int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from = Loopback(ip, 0);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  sockaddr_in addr = Loopback("127.0.0.1", to);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof from;
  getsockname(fd, reinterpret_cast<sockaddr*>(&from), &len);
  port = ntohs(from.sin_port);
  return fd;
}

// A client from another loopback address than the one the proxy listens on is found by the
// whole connection.
TEST(ResolverTest, FindsAClientFromAnotherLoopbackAddress) {
  Listener proxy;
  int port = 0;
  int client = Connect("127.0.0.2", proxy.port(), port);
  int conn = -1;
  const std::string peer = proxy.Accept(conn);
  ASSERT_EQ(peer, "127.0.0.2:" + std::to_string(port));
  Resolver r;
  const auto to = static_cast<std::uint32_t>(proxy.port());
  for (std::string_view host : {"127.0.0.1", "0.0.0.0", ""}) {
    auto owner = r.Lookup(peer, to, host);
    ASSERT_TRUE(owner.has_value()) << host;
    EXPECT_EQ(owner->pid, static_cast<std::uint32_t>(getpid()));
  }
  EXPECT_FALSE(r.Lookup(peer, to, "127.0.0.3").has_value()) << "not the proxy's side";
  close(client);
  close(conn);
}

// A client that closed its socket at once leaves an orphan (no inode) behind; another program
// holding a connection from 127.0.0.2 on the same port number to somewhere else is not named.
TEST(ResolverTest, AClosedClientIsNotNamedAfterAnotherConnectionOnItsPort) {
  Listener proxy;
  Listener elsewhere;
  int port = 0;
  int client = Connect("127.0.0.1", proxy.port(), port);
  int conn = -1;
  const std::string peer = proxy.Accept(conn);
  close(client);  // the proxy keeps its end open: the client's end waits, orphaned

  const std::string script =
      "import socket,sys,time\n"
      "s=socket.socket()\n"
      "s.bind(('127.0.0.2'," +
      std::to_string(port) +
      "))\n"
      "s.connect(('127.0.0.1'," +
      std::to_string(elsewhere.port()) +
      "))\n"
      "time.sleep(30)\n";
  const pid_t pid = Spawn({"python3", "-c", script});
  ASSERT_GT(pid, 0);
  int decoy = -1;
  ASSERT_EQ(elsewhere.Accept(decoy), "127.0.0.2:" + std::to_string(port));

  Resolver r;
  const auto to = static_cast<std::uint32_t>(proxy.port());
  EXPECT_FALSE(r.Lookup(peer, to, "127.0.0.1").has_value());
  EXPECT_FALSE(r.Lookup(peer, to, "0.0.0.0").has_value());
  EXPECT_FALSE(r.Lookup(peer).has_value());
  // The decoy itself is still found by its own connection.
  auto owner = r.Lookup("127.0.0.2:" + std::to_string(port),
                        static_cast<std::uint32_t>(elsewhere.port()), "127.0.0.1");
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->pid, static_cast<std::uint32_t>(pid));

  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(decoy);
  close(conn);
}

}  // namespace
}  // namespace dravo::procinfo
