#include "platform/procinfo/resolver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace dravo::procinfo {
namespace {

TEST(ResolverTest, OnlyLoopbackClientsAreLookedUp) {
  EXPECT_EQ(LocalPort("127.0.0.1:5000"), 5000u);
  EXPECT_EQ(LocalPort("[::1]:443"), 443u);
  EXPECT_FALSE(LocalPort("192.168.1.5:5000").has_value());
  EXPECT_FALSE(LocalPort("localhost:5000").has_value());
  EXPECT_FALSE(LocalPort("127.0.0.1:0").has_value());
  EXPECT_FALSE(LocalPort("127.0.0.1").has_value());
  std::atomic<int> scans = 0;
  Resolver r(base::Now, [&]() -> l10n::Result<PortMap> {
    ++scans;
    return PortMap{};
  });
  EXPECT_FALSE(r.Lookup("10.0.0.2:5000").has_value());
  std::optional<Owner> owner = Owner{1, "stale"};
  EXPECT_TRUE(r.TryLookup("10.0.0.2:5000", owner)) << "a remote client needs no scan";
  EXPECT_FALSE(owner.has_value());
  EXPECT_EQ(scans, 0);
}

TEST(ResolverTest, ScansAreReusedForTwoSeconds) {
  base::Time now = base::Now();
  int scans = 0;
  Resolver r([&] { return now; },
             [&]() -> l10n::Result<PortMap> {
               ++scans;
               return PortMap{{5000, {42, "curl"}}};
             });
  std::optional<Owner> owner;
  EXPECT_FALSE(r.TryLookup("127.0.0.1:5000", owner)) << "nothing scanned yet";
  EXPECT_EQ(scans, 0);
  EXPECT_EQ(r.Lookup("127.0.0.1:5000")->name, "curl");
  EXPECT_EQ(r.Lookup("127.0.0.1:5000")->pid, 42u);
  EXPECT_EQ(scans, 1);
  // Without waiting: a port of the fresh scan, but not one it lacks.
  ASSERT_TRUE(r.TryLookup("127.0.0.1:5000", owner));
  EXPECT_EQ(owner, (Owner{42, "curl"}));
  EXPECT_FALSE(r.TryLookup("127.0.0.1:6000", owner));
  EXPECT_EQ(scans, 1);
  // A port missing from a fresh map scans again, and is still unknown.
  EXPECT_FALSE(r.Lookup("127.0.0.1:6000").has_value());
  EXPECT_EQ(scans, 2);
  now += std::chrono::seconds{3};
  EXPECT_FALSE(r.TryLookup("127.0.0.1:5000", owner)) << "the scan is no longer fresh";
  EXPECT_TRUE(r.Lookup("127.0.0.1:5000").has_value());
  EXPECT_EQ(scans, 3);
}

TEST(ResolverTest, FindsThisProcessOnARealConnection) {
  int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(server, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  int client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  sockaddr_in local{};
  len = sizeof local;
  getsockname(client, reinterpret_cast<sockaddr*>(&local), &len);
  Resolver r;
  auto owner = r.Lookup("127.0.0.1:" + std::to_string(ntohs(local.sin_port)));
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->pid, static_cast<std::uint32_t>(getpid()));
  EXPECT_EQ(owner->name, "dravo_platform_procinfo_test");
  close(client);
  close(server);
}

}  // namespace
}  // namespace dravo::procinfo
