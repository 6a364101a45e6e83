#include "platform/network/host.h"

#include <gtest/gtest.h>

namespace dravo::network {
namespace {

TEST(HostTest, KindFollowsTheWholeHostNeverItsBeginning) {
  using enum HostKind;
  struct Case {
    std::string_view host;
    HostKind kind;
  } cases[] = {
      // The address forms the client guard is tested with.
      {"127.0.0.1", kLoopback},
      {"127.9.8.7", kLoopback},
      {"[::1]", kLoopback},
      {"::1", kLoopback},
      {"[::ffff:127.0.0.1]", kLoopback},
      {"0.0.0.0", kOtherAddress},
      {"169.254.10.1", kLocalNetwork},
      {"224.0.0.251", kOtherAddress},
      {"192.168.1.5", kLocalNetwork},
      {"[::ffff:192.168.1.5]", kLocalNetwork},
      {"192.168.1.20", kLocalNetwork},
      {"10.0.0.1", kLocalNetwork},
      {"172.16.0.1", kLocalNetwork},
      {"172.32.0.1", kOtherAddress},
      {"[2001:DB8::5]", kOtherAddress},
      {"fe80::1%eth0", kLocalNetwork},
      {"[fe80::1%25eth0]", kLocalNetwork},
      {"[fd00::1]", kLocalNetwork},
      {"93.184.216.34", kOtherAddress},
      {"localhost", kName},
      {"api.localhost", kName},
      {"localhost.example.com", kName},
      {"example.com", kName},
      // Names that begin with an address.
      {"127.0.0.1.attacker.example", kName},
      {"127.0.0.1.evil.example", kName},
      {"10.0.0.1.x.example", kName},
      {"192.168.0.1.evil.com", kName},
      {"[::1].example", kName},
      {"127.0.0.1x", kName},
      {"[127.0.0.1]", kName},
      {"0x7f.0.0.1", kName},
      {"2130706433", kName},
      {"", kName},
  };
  for (const auto& c : cases) EXPECT_EQ(KindOfHost(c.host), c.kind) << c.host;
}

TEST(HostTest, UrlHostIsTheWholeAuthorityHost) {
  struct Case {
    std::string_view url;
    std::optional<std::string> host;
  } cases[] = {
      {"http://127.0.0.1.attacker.example", "127.0.0.1.attacker.example"},
      {"http://127.0.0.1.evil.example/feed", "127.0.0.1.evil.example"},
      {"http://127.0.0.1:8080/x", "127.0.0.1"},
      {"https://user:pw@10.0.0.1.x.example:443?q", "10.0.0.1.x.example"},
      {"http://[::1]:8080", "[::1]"},
      {"http://[fe80::1%25eth0]/", "[fe80::1%25eth0]"},
      {"http://host#f", "host"},
      {"http://[::1", std::nullopt},
      {"http://[::1].evil.example/", std::nullopt},
      {"http://127.0.0.1:80.evil/", std::nullopt},
      {"http://host:/", "host"},
      {"null", std::nullopt},
      {"localhost", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlHost(c.url), c.host) << c.url;
}

}  // namespace
}  // namespace dravo::network
