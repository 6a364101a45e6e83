#include "platform/network/address.h"

#include <gtest/gtest.h>

namespace dravo::network {
namespace {

TEST(AddressTest, ParsesAndPrintsBothFamilies) {
  struct Case {
    std::string_view text;
    bool valid;
    std::string_view printed;
  } cases[] = {
      {"10.0.0.1", true, "10.0.0.1"},
      {"::ffff:10.0.0.1", true, "::ffff:10.0.0.1"},
      {"2001:DB8:0:0:0:0:0:1", true, "2001:db8::1"},
      {"fe80::1%eth0", true, "fe80::1%eth0"},
      {"010.0.0.1", false, ""},
      {"10.0.0.1%eth0", false, ""},
      {"fe80::1%", false, ""},
      {"[::1]", false, ""},
      {"localhost", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    auto a = Address::Parse(c.text);
    ASSERT_EQ(a.has_value(), c.valid) << c.text;
    if (a) {
      EXPECT_EQ(a->String(), c.printed) << c.text;
    }
  }
}

TEST(AddressTest, MappedAddressUnmapsToIpv4) {
  auto mapped = Address::Parse("::ffff:127.0.0.1");
  ASSERT_TRUE(mapped);
  EXPECT_TRUE(mapped->Is4In6());
  EXPECT_FALSE(mapped->IsLoopback());
  EXPECT_EQ(mapped->Unmap(), *Address::Parse("127.0.0.1"));
  EXPECT_TRUE(mapped->Unmap().IsLoopback());
}

TEST(AddressTest, Classes) {
  EXPECT_TRUE(Address::Parse("127.8.9.1")->IsLoopback());
  EXPECT_TRUE(Address::Parse("::1")->IsLoopback());
  EXPECT_TRUE(Address::Parse("0.0.0.0")->IsUnspecified());
  EXPECT_TRUE(Address::Parse("::")->IsUnspecified());
  EXPECT_TRUE(Address::Parse("169.254.10.1")->IsLinkLocalUnicast());
  EXPECT_TRUE(Address::Parse("febf::1")->IsLinkLocalUnicast());
  EXPECT_FALSE(Address::Parse("fec0::1")->IsLinkLocalUnicast());
  EXPECT_TRUE(Address::Parse("224.0.0.251")->IsLinkLocalMulticast());
  EXPECT_TRUE(Address::Parse("ff02::fb")->IsLinkLocalMulticast());
  EXPECT_FALSE(Address::Parse("224.0.1.1")->IsLinkLocalMulticast());
}

TEST(PrefixTest, ContainsOnlyItsFamily) {
  auto v4 = Prefix::Parse("172.16.0.0/12");
  ASSERT_TRUE(v4);
  EXPECT_TRUE(v4->Contains(*Address::Parse("172.31.255.255")));
  EXPECT_FALSE(v4->Contains(*Address::Parse("172.32.0.0")));
  EXPECT_FALSE(v4->Contains(*Address::Parse("::ffff:172.16.0.1")));
  auto v6 = Prefix::Parse("fc00::/7");
  ASSERT_TRUE(v6);
  EXPECT_TRUE(v6->Contains(*Address::Parse("fdff::1")));
  EXPECT_FALSE(v6->Contains(*Address::Parse("fe00::1")));
  EXPECT_FALSE(Prefix::Parse("::/129"));
  EXPECT_FALSE(Prefix::Parse("10.0.0.0/33"));
  EXPECT_FALSE(Prefix::Parse("10.0.0.0"));
  EXPECT_TRUE(Prefix::Parse("0.0.0.0/0")->Contains(*Address::Parse("8.8.8.8")));
}

TEST(SplitHostPortTest, FollowsTheUsualRules) {
  struct Case {
    std::string_view address;
    bool ok;
    std::string_view host;
    std::string_view port;
  } cases[] = {
      {"example.com:443", true, "example.com", "443"},
      {"[::1]:8080", true, "::1", "8080"},
      {"[fe80::1%eth0]:80", true, "fe80::1%eth0", "80"},
      {"host:", true, "host", ""},
      {"example.com", false, "", ""},
      {"::1", false, "", ""},
      {"[::1]", false, "", ""},
      {"[::1]x:80", false, "", ""},
      {"a]:80", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    auto split = SplitHostPort(c.address);
    ASSERT_EQ(split.has_value(), c.ok) << c.address;
    if (split) {
      EXPECT_EQ(split->host, c.host);
      EXPECT_EQ(split->port, c.port);
    }
  }
  EXPECT_EQ(SplitHostPort("example.com").error().Message(),
            "address example.com: missing port in address");
  EXPECT_EQ(HostOf("[::1]"), "[::1]");
  EXPECT_EQ(JoinHostPort("::1", "80"), "[::1]:80");
  EXPECT_EQ(JoinHostPort("10.0.0.1", "80"), "10.0.0.1:80");
}

}  // namespace
}  // namespace dravo::network
