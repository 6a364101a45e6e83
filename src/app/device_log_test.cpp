#include "app/device_log.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/fixtures_test.h"
#include "app/proxy_controller.h"
#include "app/runtime.h"

namespace dravo::app {
namespace {

using namespace std::chrono_literals;

TEST(DeviceLogTest, KeepsTheSixteenRemoteHostsSeenLast) {
  DeviceLog log;
  const base::Time t0 = base::Now();
  for (const char* local : {"", "127.0.0.1", "127.0.0.2", "::1", "LOCALHOST"})
    log.Observe(local, t0);
  EXPECT_TRUE(log.List().empty());

  log.Observe("192.168.1.20", t0);
  log.Observe("192.168.1.20", t0 + 1s);  // only its time changes
  ASSERT_EQ(log.List().size(), 1u);
  EXPECT_EQ(log.List()[0].last_seen, t0 + 1s);

  for (int i = 1; i <= 16; ++i)
    log.Observe("10.0.0." + std::to_string(i), t0 + std::chrono::seconds(1 + i));
  auto listed = log.List();
  ASSERT_EQ(listed.size(), 16u);
  EXPECT_EQ(listed.front().address, "10.0.0.16");
  EXPECT_EQ(listed.back().address, "10.0.0.1");  // 192.168.1.20 was seen longest ago
  log.Reset();
  EXPECT_TRUE(log.List().empty());
}

TEST(DeviceLogTest, NetworkAccessMovesTheListenAddress) {
  testing::IsolatedHome home;
  auto runtime = Runtime::Bootstrap(false);
  ASSERT_TRUE(runtime) << runtime.error().Message();
  ProxyController& proxy = (*runtime)->Proxy();
  // Stopped: only the setting changes.
  auto opened = proxy.SetNetworkAccess(true);
  ASSERT_FALSE(opened.error) << opened.error->Message();
  EXPECT_FALSE(opened.state.running);
  EXPECT_TRUE(opened.state.network);
  EXPECT_EQ((*runtime)->Config().Current().proxy.listen_address, "0.0.0.0");
  auto closed = proxy.SetNetworkAccess(false);
  ASSERT_FALSE(closed.error);
  EXPECT_FALSE(closed.state.network);
  EXPECT_EQ((*runtime)->Config().Current().proxy.listen_address, "127.0.0.1");
  EXPECT_TRUE((*runtime)->CloseContext({}));
}

}  // namespace
}  // namespace dravo::app
