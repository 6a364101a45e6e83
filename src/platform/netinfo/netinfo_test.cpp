#include "platform/netinfo/netinfo.h"

#include <gtest/gtest.h>

namespace dravo::netinfo {
namespace {

TEST(NetinfoTest, Loopback) {
  for (const char* yes : {"localhost", "LOCALHOST", "127.0.0.1", "127.0.0.2", "::1"}) {
    EXPECT_TRUE(IsLoopback(yes)) << yes;
  }
  for (const char* no : {"0.0.0.0", "", "example.com", "10.0.0.1", "::", "::ffff:127.0.0.1"}) {
    EXPECT_FALSE(IsLoopback(no)) << no;
  }
}

TEST(NetinfoTest, AddressesAreRanked) {
  std::vector<Address> a = {{"docker0", "172.17.0.1"},
                            {"eth0", "8.8.4.4"},
                            {"wlan0", "192.168.1.20"},
                            {"tun0", "203.0.113.5"},
                            {"enp3s0", "10.0.0.5"}};
  SortAddresses(a);
  std::vector<std::string> order;
  for (const auto& x : a) order.push_back(x.interface_name);
  EXPECT_EQ(order, (std::vector<std::string>{"enp3s0", "wlan0", "eth0", "docker0", "tun0"}));
  EXPECT_EQ(Rank("eth0", "not an ip"), 0);
  EXPECT_EQ(Rank("tun0", "203.0.113.5"), 3);
}

TEST(NetinfoTest, LocalAddressesAreUsableIPv4) {
  auto list = LocalAddresses();
  ASSERT_TRUE(list.has_value());
  for (const auto& a : *list) {
    EXPECT_FALSE(a.ip.starts_with("127.")) << a.ip;
    EXPECT_FALSE(a.ip.starts_with("169.254.")) << a.ip;
    EXPECT_EQ(a.ip.find(':'), std::string::npos) << a.ip;
  }
}

}  // namespace
}  // namespace dravo::netinfo
