// Comparing a stand's response model with the reference stand's, from the models alone.

#include "app/monitoring/stand_diff.h"

#include <gtest/gtest.h>

#include "domain/contract/shape.h"

namespace dravo::app {
namespace {

contract::Reference Formed(std::string_view body, std::string url = "https://api.test/orders") {
  contract::Reference model = contract::Reference::For("GET", std::move(url));
  model.responses = 3;
  model.formed_at = base::Now();
  auto shape = contract::Parse(body);
  EXPECT_TRUE(shape) << body;
  if (shape) model.baseline = std::move(*shape);
  return model;
}

TEST(StandDiffOf, ComparesOnlyFormedModelsOfTheCurrentRequestWithTheLeadStand) {
  vault::MonitorEntry monitor;
  monitor.id = uptime::MonitorID("m1");
  monitor.request.method = "GET";
  monitor.request.url = "https://api.test/orders";
  vault::MonitorEntry chain = monitor;
  chain.chain = "c1";
  const contract::Reference lead = Formed(R"({"id":1,"name":"a"})");
  contract::Reference unformed = lead;
  unformed.formed_at = {};

  struct Case {
    std::string name, environment, lead;
    const vault::MonitorEntry* entry;
    contract::Reference stand, lead_model;
    std::string state, reference;
    std::size_t fields;
  };
  const std::vector<Case> cases = {
      {"ordinary target", "", "e1", &monitor, lead, lead, "none", "", 0},
      {"no stands", "e2", "", &monitor, lead, lead, "none", "", 0},
      {"chain monitor", "e2", "e1", &chain, lead, lead, "none", "", 0},
      {"reference before any model", "e1", "e1", &monitor, {}, {}, "reference", "e1", 0},
      {"stand still forming", "e2", "e1", &monitor, unformed, lead, "forming", "e1", 0},
      {"reference still forming", "e2", "e1", &monitor, lead, unformed, "forming", "e1", 0},
      {"formed for another URL", "e2", "e1", &monitor, Formed(R"({"id":1,"name":"a"})", "/old"),
       lead, "forming", "e1", 0},
      {"same fields", "e2", "e1", &monitor, Formed(R"({"id":7,"name":"b"})"), lead, "same", "e1",
       0},
      {"a field less and a type changed", "e2", "e1", &monitor, Formed(R"({"id":"7"})"), lead,
       "differ", "e1", 2},
  };
  for (const Case& c : cases) {
    const StandDiff diff = StandDiffOf(
        monitor.id, c.environment,
        {.lead = c.lead, .entry = c.entry, .stand = c.stand, .lead_model = c.lead_model});
    EXPECT_EQ(diff.state, c.state) << c.name;
    EXPECT_EQ(diff.reference, c.reference) << c.name;
    EXPECT_EQ(diff.fields.size(), c.fields) << c.name;
    EXPECT_EQ(diff.target.environment, c.environment) << c.name;
  }
}

}  // namespace
}  // namespace dravo::app
