#include "platform/network/dialer.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/network/system.h"
#include "testing/loopback.h"

namespace dravo::network {
namespace {

// A listening loopback socket on a free port.
class Listener : public dravo::testing::LoopbackListener {
 public:
  std::string Port() const { return std::to_string(LoopbackListener::Port()); }
};

TEST(DialerTest, HookSeesEachAddressBeforeConnecting) {
  Listener listener;
  std::vector<std::string> seen;
  Dialer dialer;
  dialer.resolver = [](std::string_view) {
    return l10n::Result<std::vector<Address>>(
        std::vector<Address>{*Address::Parse("127.0.0.2"), *Address::Parse("127.0.0.1")});
  };
  dialer.control = [&](std::string_view network, std::string_view address) -> l10n::Result<void> {
    seen.push_back(std::string(network) + " " + std::string(address));
    if (address.starts_with("127.0.0.2:")) return std::unexpected(l10n::Error::Plain("no"));
    return {};
  };
  auto socket = dialer.Dial({}, "tcp", "anything:" + listener.Port());
  ASSERT_TRUE(socket) << socket.error().Message();
  EXPECT_TRUE(socket->is_open());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "tcp 127.0.0.2:" + listener.Port());
  EXPECT_EQ(seen[1], "tcp 127.0.0.1:" + listener.Port());
}

TEST(DialerTest, ReportsTheFirstFailure) {
  Dialer dialer;
  dialer.control = [](std::string_view, std::string_view) -> l10n::Result<void> {
    return std::unexpected(l10n::Error::Plain("refused by hook"));
  };
  auto socket = dialer.Dial({}, "tcp", "127.0.0.1:9");
  ASSERT_FALSE(socket);
  EXPECT_EQ(socket.error().Message(), "refused by hook");

  Dialer plain;
  EXPECT_FALSE(plain.Dial({}, "tcp", "127.0.0.1"));      // no port
  EXPECT_FALSE(plain.Dial({}, "udp", "127.0.0.1:53"));   // not a stream network
  EXPECT_FALSE(plain.Dial({}, "tcp6", "127.0.0.1:80"));  // no address of the family
}

TEST(SystemTest, ResolvesLiteralsAndLocalhost) {
  auto literal = Resolve("::1");
  ASSERT_TRUE(literal);
  EXPECT_EQ(literal->front().String(), "::1");
  auto local = Resolve("localhost");
  ASSERT_TRUE(local) << local.error().Message();
  EXPECT_TRUE(local->front().IsLoopback());
  auto interfaces = InterfaceAddresses();
  ASSERT_TRUE(interfaces);
  bool has_loopback = false;
  for (const auto& a : *interfaces) has_loopback |= a.IsLoopback();
  EXPECT_TRUE(has_loopback);
}

}  // namespace
}  // namespace dravo::network
