// Request monitors as links beside recorded traffic: the endpoint of the resolved URL and the
// worst status of the monitor's targets.

#include "api/monitoring_links.h"

#include <gtest/gtest.h>

namespace dravo::api {
namespace {

// The id is fixed to "m1", which the states below must carry to count as this monitor's targets.
// The method is kept as given, so the upper-casing seen in the links is LinkOf's.
vault::MonitorEntry Monitor(std::string method, std::string url) {
  vault::MonitorEntry entry;
  entry.id = uptime::MonitorID("m1");
  entry.request.method = std::move(method);
  entry.request.url = std::move(url);
  return entry;
}

TEST(MonitoringLinks, NameTheEndpointOfTheResolvedURL) {
  // The capitals sit in the variable's value, so the expected "api.shop.test" shows that
  // lower-casing happens after resolving.
  const std::vector<apiclient::Variable> variables = {
      {.key = "base", .value = "https://API.Shop.test", .enabled = true, .secret = false}};
  struct Case {
    std::string url, host, path_template;
  };
  // The cases cover a default port dropped for each scheme, another port kept, an absent path read
  // as "/", a query cut off, and two URLs that yield no endpoint.
  for (const Case& c :
       std::vector<Case>{{"https://Shop.Test:443/orders", "shop.test", "/orders"},
                         {"http://shop.test:80", "shop.test", "/"},
                         {"http://127.0.0.1:8080/health?full=1", "127.0.0.1:8080", "/health"},
                         {"{{base}}/users", "api.shop.test", "/users"},
                         {"{{missing}}/users", "", ""},
                         {"/relative", "", ""}}) {
    const MonitorLink link = LinkOf(Monitor("get", c.url), variables, "up");
    EXPECT_EQ(link.host, c.host) << c.url;
    EXPECT_EQ(link.path_template, c.path_template) << c.url;
    EXPECT_EQ(link.method, "GET");
    EXPECT_EQ(link.id, "m1");
  }
}

TEST(MonitoringLinks, CarryTheWorstStatusOfTheirTargets) {
  app::MonitorState up;
  up.id = uptime::MonitorID("m1");
  up.status = "up";
  // The copy keeps the id "m1", making a second target of the same monitor.
  app::MonitorState down = up;
  down.environment = "staging";
  down.status = "down";
  app::MonitorState other = up;
  other.id = uptime::MonitorID("m2");
  other.status = "pending";
  auto monitor = Monitor("GET", "https://shop.test/");
  EXPECT_EQ(LinkStatus(monitor, {up, down, other}), "down");
  EXPECT_EQ(LinkStatus(monitor, {up, other}), "up");
  // A state of another monitor does not count, so this is the same as having no states.
  EXPECT_EQ(LinkStatus(monitor, {other}), "unknown");
  monitor.paused = true;
  // Pausing wins even though one target is down.
  EXPECT_EQ(LinkStatus(monitor, {up, down}), "paused");
}

}  // namespace
}  // namespace dravo::api
