// Comparing a stand's response model with the reference stand's, from the models alone.

#include "app/monitoring/checks/stand_diff.h"

#include <gtest/gtest.h>

#include "app/monitoring/monitoring_engine.h"
#include "app/monitoring/monitoring_test_support.h"
#include "domain/contract/shape.h"
#include "domain/uptime/repository.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

// Builds a model that counts as formed, with a response count and a forming time. A body that does
// not parse fails the test and leaves the baseline at its default.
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
  // Differs from the plain monitor only in its chain, so the chain alone must account for the
  // empty answer.
  vault::MonitorEntry chain = monitor;
  chain.chain = "c1";
  const contract::Reference lead = Formed(R"({"id":1,"name":"a"})");
  contract::Reference unformed = lead;
  // Clearing the time is enough to make the model unformed; the baseline stays, which shows that a
  // baseline alone does not count.
  unformed.formed_at = {};

  struct Case {
    std::string name, environment, lead;
    const vault::MonitorEntry* entry;
    contract::Reference stand, lead_model;
    std::string state, reference;
    std::size_t fields;
  };
  // The rows follow the order of the checks in StandDiffOf. In the row with the same fields the
  // values differ (7 and 1, b and a) but the types agree, so nothing is listed. In the last row
  // name is missing and id has turned from a number into a string, which makes two fields.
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
    // The pair takes pointers to the models held in the case, which lives as long as the table.
    const StandDiff diff = StandDiffOf(
        monitor.id, c.environment,
        {.lead = c.lead, .entry = c.entry, .stand = &c.stand, .lead_model = &c.lead_model});
    EXPECT_EQ(diff.state, c.state) << c.name;
    EXPECT_EQ(diff.reference, c.reference) << c.name;
    EXPECT_EQ(diff.fields.size(), c.fields) << c.name;
    // The target is filled in even when there is nothing to compare.
    EXPECT_EQ(diff.target.environment, c.environment) << c.name;
  }
}

// With monitoring stopped the stored models answer; once it runs, the schedule's give the same.
TEST(StandDiffOf, StoredModelsAnswerAsTheLiveScheduleDoes) {
  const base::Context ctx;
  dravo::testing::TempDir dir("stand-diff");
  auto workspace = std::make_shared<testing::FolderWorkspace>(dir.path(), false);
  MonitoringDeps deps;
  deps.workspace = [workspace]() -> l10n::Result<std::shared_ptr<MonitoringWorkspace>> {
    return workspace;
  };
  MonitoringEngine engine(std::move(deps));
  // The environments must exist before the folder's stands are saved, because SaveFolderStands
  // refuses a stand whose environment is unknown.
  for (const char* id : {"e1", "e2"}) {
    apiclient::Environment environment;
    environment.id = apiclient::EnvironmentID(id);
    environment.name = id;
    ASSERT_TRUE(workspace->Environments().Save(ctx, environment));
  }
  std::filesystem::create_directories(dir.path() / "monitors" / "uptime" / "shop");
  // e1 is listed first, which makes it the reference stand; swapping the two would swap the
  // expected answers.
  ASSERT_TRUE(engine.Catalogue().Settings().SaveFolderStands(
      ctx, "shop", {.version = 1, .stands = {{"e1", true}, {"e2", true}}}, "", true));
  vault::MonitorEntry draft = engine.Catalogue().Making().Draft("orders");
  draft.request.url = "https://api.test/orders";
  // The saved monitor supplies the id from which the target ids below are built.
  auto monitor = engine.Catalogue().Monitors().Save(ctx, "shop", draft);
  ASSERT_TRUE(monitor) << monitor.error().Message();
  const auto target = [&](const std::string& env) {
    return uptime::Target{.monitor = monitor->id, .environment = env}.ID();
  };
  // Both models use the draft's URL. With another one they would not count as current, and e2
  // would be forming instead of different.
  ASSERT_TRUE(workspace->Shapes()->SaveReference(ctx, target("e1"), Formed(R"({"id":1})")));
  ASSERT_TRUE(
      workspace->Shapes()->SaveReference(ctx, target("e2"), Formed(R"({"id":1,"extra":true})")));

  // Asks about the reference, the other stand, an environment that is not planned, no environment,
  // and an unknown monitor. The last three must give an empty answer, not an error.
  const auto answers = [&] {
    std::vector<std::string> out;
    for (const auto& [id, env] : std::vector<std::pair<uptime::MonitorID, std::string>>{
             {monitor->id, "e1"},
             {monitor->id, "e2"},
             {monitor->id, "e9"},
             {monitor->id, ""},
             {uptime::MonitorID("nobody"), "e1"}}) {
      auto diff = engine.Catalogue().Settings().StandDiff(ctx, id, env);
      EXPECT_TRUE(diff) << diff.error().Message();
      // A failed call adds no answer, so the list comes out short and the comparison fails too,
      // without reading a missing value.
      if (!diff) continue;
      std::string answer = diff->state + " " + diff->reference;
      for (const auto& field : diff->fields) answer += " " + field.path + ":" + field.kind;
      out.push_back(answer);
    }
    return out;
  };
  // The empty answers end in a space because the state is followed by an empty reference.
  const std::vector<std::string> expected = {"reference e1", "differ e1 extra:only-here", "none ",
                                             "none ", "none "};
  // No schedule exists yet, so these answers come from the saved references. The second round,
  // after Start, goes through the schedule's entries.
  EXPECT_EQ(answers(), expected);
  engine.Start(ctx, workspace);
  EXPECT_EQ(answers(), expected);
  engine.Stop();
}

}  // namespace
}  // namespace dravo::app
