#include "proxy/guard/client_guard.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/network/system.h"

namespace dravo::guard {
namespace {

network::Address Ip(std::string_view text) { return *network::Address::Parse(text); }

ClientGuard::InterfaceSource Fixed(std::vector<std::string_view> addresses) {
  return [addresses]() -> l10n::Result<std::vector<network::Address>> {
    std::vector<network::Address> out;
    for (auto a : addresses) out.push_back(Ip(a));
    return out;
  };
}

TEST(ClientGuardTest, OnlyLoopbackClientsAreLocal) {
  struct Case {
    std::string_view client;
    bool local;
  } cases[] = {
      {"127.0.0.1:5000", true},
      {"127.9.8.7:1", true},
      {"[::1]:5000", true},
      {"::1", true},
      {"[::ffff:127.0.0.1]:1", true},
      {"192.168.1.20:4000", false},
      {"10.0.0.1", false},
      {"phone", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLocalClient(c.client), c.local) << c.client;
}

TEST(ClientGuardTest, RemoteClientsMayNotAddressThisComputer) {
  ClientGuard guard(Fixed({"127.0.0.1", "192.168.1.5", "2001:db8::5", "fe80::1%eth0"}));
  struct Case {
    std::string_view client;
    std::string_view target;
    bool forbidden;
  } cases[] = {
      {"127.0.0.1:50000", "localhost", false},
      {"127.0.0.1:50000", "127.0.0.1:8080", false},
      {"[::1]:50000", "192.168.1.5:80", false},
      {"192.168.1.20:4000", "localhost", true},
      {"192.168.1.20:4000", "LocalHost:3000", true},
      {"192.168.1.20:4000", "api.localhost:80", true},
      {"192.168.1.20:4000", "[::1]:443", true},
      {"192.168.1.20:4000", "[::1]", true},
      {"192.168.1.20:4000", "127.0.0.1", true},
      {"192.168.1.20:4000", "0.0.0.0:80", true},
      {"192.168.1.20:4000", "169.254.10.1", true},
      {"192.168.1.20:4000", "224.0.0.251:5353", true},
      {"192.168.1.20:4000", "192.168.1.5:8080", true},         // this computer's LAN address
      {"192.168.1.20:4000", "[::ffff:192.168.1.5]:80", true},  // the same, IPv4-mapped
      {"192.168.1.20:4000", "[2001:DB8::5]:443", true},
      {"192.168.1.20:4000", "192.168.1.30:8080", false},  // another machine on the LAN
      {"192.168.1.20:4000", "example.com:443", false},    // names are judged at dial time
      {"192.168.1.20:4000", "localhost.example.com", false},
      {"phone", "localhost", true},
      {"", "127.0.0.1:80", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guard.Forbidden(c.client, c.target), c.forbidden) << c.client << " -> " << c.target;
  }
}

TEST(ClientGuardTest, SystemInterfaceAddressesAreThisComputer) {
  auto own = network::InterfaceAddresses();
  ASSERT_TRUE(own) << own.error().Message();
  ClientGuard guard;
  std::vector<network::Address> judged;
  for (const auto& address : *own) {
    if (!guard.ForbiddenAddress(address)) judged.push_back(address);
  }
  // Another test's interface may come and go meanwhile: only an address still there is wrong.
  auto again = network::InterfaceAddresses();
  ASSERT_TRUE(again) << again.error().Message();
  for (const auto& address : judged) {
    EXPECT_EQ(std::find(again->begin(), again->end(), address), again->end()) << address.String();
  }
  EXPECT_FALSE(guard.ForbiddenAddress(Ip("192.0.2.123")));
}

TEST(ClientGuardTest, UnreadableInterfaceListFailsClosed) {
  int reads = 0;
  bool fail = true;
  ClientGuard guard([&]() -> l10n::Result<std::vector<network::Address>> {
    ++reads;
    if (fail) return std::unexpected(l10n::Error::Plain("getifaddrs: no memory"));
    return std::vector<network::Address>{Ip("192.168.1.5")};
  });
  // Never read: every address may be this computer's.
  EXPECT_TRUE(guard.ForbiddenAddress(Ip("8.8.8.8")));
  EXPECT_TRUE(guard.Forbidden("192.168.1.20:1", "93.184.216.34:443"));
  fail = false;
  EXPECT_FALSE(guard.ForbiddenAddress(Ip("8.8.8.8")));
  // A later failure keeps the list read before.
  fail = true;
  EXPECT_TRUE(guard.ForbiddenAddress(Ip("192.168.1.5")));
  EXPECT_FALSE(guard.ForbiddenAddress(Ip("8.8.8.8")));
  EXPECT_GE(reads, 4);
}

network::Dialer FakeDns() {
  network::Dialer dialer;
  dialer.resolver = [](std::string_view host) -> l10n::Result<std::vector<network::Address>> {
    if (host == "loopback.test") return std::vector<network::Address>{Ip("127.0.0.1")};
    if (host == "mixed.test") {
      return std::vector<network::Address>{Ip("93.184.216.34"), Ip("127.0.0.1")};
    }
    if (host == "fine.test") return std::vector<network::Address>{Ip("192.0.2.7"), Ip("192.0.2.8")};
    if (host == "six.test") return std::vector<network::Address>{Ip("2001:db8::7")};
    return std::unexpected(l10n::Error::Plain("lookup " + std::string(host) + ": no such host"));
  };
  return dialer;
}

TEST(ClientGuardTest, RemoteDialTestsEveryResolvedAddress) {
  ClientGuard guard(Fixed({"192.168.1.5"}));
  network::Dialer dns = FakeDns();
  // A name that resolves to the loopback passes the first check and is refused at dial time.
  EXPECT_FALSE(guard.Forbidden("192.168.1.20:1", "loopback.test:80"));
  auto loopback = guard.Target(true, "loopback.test:80", dns);
  ASSERT_FALSE(loopback);
  EXPECT_TRUE(loopback.error().Is(kDevicesCannotReachComputer));
  EXPECT_EQ(loopback.error().Message(),
            "devices on the network can’t reach this computer’s addresses through the proxy");
  EXPECT_TRUE(guard.Target(true, "mixed.test:443", dns).error().Is(kDevicesCannotReachComputer));

  EXPECT_EQ(guard.Target(true, "fine.test:443", dns).value(), "192.0.2.7:443");
  EXPECT_EQ(guard.Target(true, "six.test:443", dns).value(), "[2001:db8::7]:443");
  EXPECT_EQ(guard.Target(false, "loopback.test:80", dns).value(), "loopback.test:80");
  EXPECT_EQ(guard.Target(true, "missing.test:80", dns).error().Message(),
            "lookup missing.test: no such host");
  EXPECT_EQ(guard.Target(true, "fine.test", dns).error().Message(),
            "address fine.test: missing port in address");
}

TEST(ClientGuardTest, DialGoesToTheTestedAddress) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t size = sizeof in;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&in), &size);
  std::string target = "localhost:" + std::to_string(ntohs(in.sin_port));

  ClientGuard guard(Fixed({}));
  std::vector<std::string> attempts;
  network::Dialer dialer;
  dialer.control = [&](std::string_view, std::string_view address) -> l10n::Result<void> {
    attempts.emplace_back(address);
    return {};
  };
  auto local = guard.Dial({}, false, "tcp", target, dialer);
  EXPECT_TRUE(local) << local.error().Message();
  auto remote = guard.Dial({}, true, "tcp", target, dialer);
  ASSERT_FALSE(remote);
  EXPECT_TRUE(remote.error().Is(kDevicesCannotReachComputer));
  EXPECT_EQ(attempts.size(), 1u);  // the refused dial never tried to connect
  ::close(listener);
}

}  // namespace
}  // namespace dravo::guard
