// Conversions of monitoring records into the page's JSON shapes, compared as JSON text.

#include "api/monitoring/monitoring_dto.h"

#include <gmock/gmock.h>

#include "app/monitoring/checks/monitor_state.h"

namespace dravo::api {
namespace {

using ::testing::HasSubstr;

// A failed Marshal is recorded by EXPECT_TRUE, which lets the test run on, and the helper then
// returns empty text instead of dereferencing a result that isn't there. The comparisons that
// follow fail too, since no expected fragment is found in an empty string.
template <class T>
std::string Json(const T& value) {
  auto json = base::json::Marshal(value);
  EXPECT_TRUE(json);
  return json ? *json : std::string();
}

// Each row of the table pairs a beat with fragments its JSON must contain. Fields outside the
// fragments aren't checked, while inside one the order of keys and the exact spelling of numbers
// count.
TEST(MonitoringDTO, BeatsWriteTheirShapeModelAndRemarks) {
  struct Case {
    std::string name;
    uptime::Beat beat;
    std::vector<std::string> expected;
  };
  uptime::Beat changed;
  // The total is set apart from the list: 3 is expected beside a single listed path, so it must
  // not be recomputed from the length of paths. The empty now list has to come out as [] and the
  // acceptance time, never set here, as empty text.
  changed.shape.total = 3;
  changed.shape.paths = {{.path = "$.id", .kind = "type", .was = {"number"}, .now = {}}};
  uptime::Beat printed;
  // The number is written as hexadecimal text, so 255 becomes "ff". The plain row, whose print
  // keeps its default, expects an empty model.
  printed.print = 255;
  // 5 is 4 + 1, two bits set, and the row expects two remark names in the list.
  printed.remarks = uptime::Remarks{5};
  uptime::Beat chained;
  // Durations become milliseconds with their fraction kept: 1500 microseconds are written as 1.5
  // and a step of 3 milliseconds as 3. An outcome of kNone is written as empty text, not as a
  // name.
  chained.chain = uptime::ChainBeat{.break_at = 2,
                                    .auth = uptime::AuthOutcome::kSignedIn,
                                    .renewal = uptime::AuthOutcome::kNone,
                                    .auth_total = std::chrono::microseconds(1500),
                                    .steps = {std::chrono::milliseconds(3)}};
  chained.timing.total = std::chrono::microseconds(12'345);
  // The plain row is a beat built from {}, which pins what unset parts look like: null for shape
  // and chain, an empty array for remarks and empty text for model and time.
  for (
      const Case& c : std::vector<Case>{
          {"plain",
           {},
           {R"("shape":null)", R"("model":"")", R"("remarks":[])", R"("chain":null)",
            R"("at":"")"}},
          {"changed",
           changed,
           {R"("shape":{"total":3,"paths":[{"path":"$.id","kind":"type","was":["number"],"now":[]}],"acceptedAt":""})"}},
          {"printed", printed, {R"("model":"ff")", R"("remarks":["slow","shape"])"}},
          {"chained",
           chained,
           {R"("chain":{"break":2,"auth":"signedIn","renewal":"","authMs":1.5,"stepsMs":[3]})",
            R"("totalMs":12.345)"}}}) {
    const std::string json = Json(ToBeatDTO(c.beat));
    // The row's name is streamed into the failure message, because every row runs through this
    // same line.
    for (const std::string& part : c.expected) EXPECT_THAT(json, HasSubstr(part)) << c.name;
  }
}

TEST(MonitoringDTO, RollupsWithoutChecksAverageZeroAndListOnlyCountedCauses) {
  // With no checks there is nothing to divide by, and the average must still be a plain 0. The two
  // tables differ when empty: failures leaves out causes without a count, while remarks lists its
  // three names with zeros.
  uptime::Rollup empty;
  EXPECT_THAT(Json(ToRollupDTO(empty)),
              HasSubstr(R"("failures":{},"remarks":{"certificate":0,"shape":0,"slow":0},)"
                        R"("averageMs":0,"maximumMs":0,"p50Ms":0,"p95Ms":0,"latency":false)"));
  uptime::Rollup counted;
  // 100 ms over 4 checks gives the expected average of 25.
  counted.checks = 4;
  counted.total_ms_sum = 100;
  // The position in counts picks the cause's name, so index 1 is expected under the key
  // "server-error" and the other causes, all at zero, don't appear.
  counted.causes.counts[1] = 2;  // server errors
  counted.slow = 1;
  const std::string json = Json(ToRollupDTO(counted));
  EXPECT_THAT(json, HasSubstr(R"("failures":{"server-error":2})"));
  EXPECT_THAT(json, HasSubstr(R"("slow":1)"));
  EXPECT_THAT(json, HasSubstr(R"("averageMs":25)"));
}

// The entry stores whether shape changes are ignored and the DTO whether they alert, so the flag
// is flipped on the way out and again on the way back: true, false, true. Losing either flip fails
// one of the two checks on it.
TEST(MonitoringDTO, MonitorsGoBothWaysWithTheShapeFlagInverted) {
  vault::MonitorEntry entry;
  entry.id = uptime::MonitorID("m1");
  entry.name = "Orders";
  entry.folder = "shop/api";
  entry.revision = "0123456789abcdef01234567";
  entry.ignore_shape = true;
  entry.interval_seconds = 120;
  // The member op is written under the JSON key "operator", and its empty text is kept, not
  // dropped.
  entry.assertions.push_back({.kind = "status", .target = "", .op = "", .value = "200-299"});
  entry.request.method = "GET";
  entry.request.url = "https://shop.test/orders";
  const MonitorDTO dto = ToMonitorDTO(entry);
  EXPECT_FALSE(dto.shape_alert);
  const std::string json = Json(dto);
  EXPECT_THAT(json, HasSubstr(R"("folder":"shop/api")"));
  EXPECT_THAT(json, HasSubstr(R"("shapeAlert":false)"));
  EXPECT_THAT(
      json,
      HasSubstr(R"("assertions":[{"kind":"status","target":"","operator":"","value":"200-299"}])"));
  const vault::MonitorEntry back = FromMonitorDTO(dto);
  EXPECT_TRUE(back.ignore_shape);
  EXPECT_EQ(back.folder, entry.folder);
  EXPECT_EQ(back.revision, entry.revision);
  // Compares whole vectors, so the number and order of assertions must survive the round trip
  // along with their fields.
  EXPECT_EQ(back.assertions, entry.assertions);
  EXPECT_EQ(back.request.url, entry.request.url);
  EXPECT_EQ(back.interval_seconds, 120);
}

TEST(MonitoringDTO, TreeNodesTakeAddressesOnlyForMonitors) {
  uptime::Node monitor{.id = "m1",
                       .kind = "monitor",
                       .name = "Orders",
                       .path = "shop",
                       .method = "GET",
                       .url = "https://shop.test/orders/1",
                       .chain = "",
                       .paused = false,
                       .stands = {},
                       .children = {}};
  // The folder copies the monitor into its children, so the monitor has to be complete before this
  // point.
  uptime::Node folder{.id = "folder:shop",
                      .kind = "folder",
                      .name = "shop",
                      .path = "shop",
                      .method = "",
                      .url = "",
                      .chain = "",
                      .paused = false,
                      .stands = {},
                      .children = {monitor}};
  // The folder's id is given an address as well, on purpose: a lookup by id alone would put
  // wrong.test on the folder. The expected empty host shows that the node's kind decides too.
  const std::map<std::string, MonitorAddress> addresses = {
      {"m1", {.host = "shop.test", .path_template = "/orders/{id}"}},
      {"folder:shop", {.host = "wrong.test", .path_template = "/x"}}};
  // This entry is keyed by the folder's id, and the folder's own chain is empty, so its chain_name
  // must stay empty.
  const std::map<std::string, std::string> chains = {{"folder:shop", "login"}};
  const auto nodes = ToMonitorNodeDTOs({folder}, addresses, chains);
  // ASSERT ends the test here on a wrong size, before nodes[0] is read.
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].host, "");
  EXPECT_EQ(nodes[0].chain_name, "");
  ASSERT_EQ(nodes[0].children.size(), 1u);
  EXPECT_EQ(nodes[0].children[0].host, "shop.test");
  EXPECT_EQ(nodes[0].children[0].path_template, "/orders/{id}");
  EXPECT_THAT(Json(nodes[0].children[0]), HasSubstr(R"("stands":[],"children":[])"));
}

TEST(MonitoringDTO, StatesAreNamedByTheirTargetAndCarryTheirWindow) {
  app::MonitorState plain;
  plain.id = uptime::MonitorID("m1");
  plain.status = "up";
  // Copied from plain, so the two states differ only in what is set below: the environment and the
  // instability window.
  app::MonitorState stand = plain;
  stand.environment = "staging";
  stand.unstable =
      uptime::Instability{.monitor_id = uptime::TargetID("m1~staging"),
                          .from = {},
                          .to = {},
                          .checks = 4,
                          .failures = 1,
                          .streak = 1,
                          .servers = {{.server = "10.0.0.1", .checks = 4, .failures = 1}}};
  const auto states = ToMonitorStateDTOs({plain, stand});
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].id, "m1");
  // The environment is joined to the monitor's id with "~", giving "m1~staging"; a state without
  // one keeps the bare "m1".
  EXPECT_EQ(states[1].id, "m1~staging");
  EXPECT_THAT(Json(states[0]), HasSubstr(R"("unstable":null)"));
  // One failure in four checks, 1 / 4 = 0.25.
  EXPECT_THAT(Json(states[1]), HasSubstr(R"("share":0.25)"));
  EXPECT_THAT(Json(states[1]),
              HasSubstr(R"("servers":[{"server":"10.0.0.1","checks":4,"failures":1}])"));
}

TEST(MonitoringDTO, EmptyListsAndTablesAreWrittenAsSuch) {
  // Unlike the fragment checks, this compares the entire text, so a new, renamed or reordered
  // field in the DTO needs a change here.
  EXPECT_EQ(Json(ToMonitoringUpdateDTO({})),
            R"({"workspaceId":"","beats":[],"states":[],"dropped":[],"monitorsChanged":false})");
  EXPECT_EQ(Json(MonitoringOverviewDTO{}),
            R"({"states":[],"recent":{},"uptime":{},"latency":{},"stands":[]})");
  EXPECT_THAT(Json(OverviewStandDTO{}), HasSubstr(R"("folders":[])"));
  EXPECT_THAT(Json(FolderStandsDTO{}), HasSubstr(R"("chosen":[],"limit":5)"));
  // The folder has no stands of its own and takes one from its parent. The two lists must stay
  // apart in the JSON: stands is empty and inherited holds staging, with from naming the folder it
  // came from.
  const vault::MonitorFolderStands inherited{.folder = "shop/api",
                                             .own = {},
                                             .inherited = {{"staging", true}},
                                             .from = "shop",
                                             .revision = "",
                                             .own_file = false};
  EXPECT_EQ(Json(ToFolderStandsDTO(inherited, {})),
            R"({"folder":"shop/api","stands":[],"inherited":[{"environmentId":"staging",)"
            R"("scheduled":true}],"from":"shop","revision":"","chosen":[],"limit":5})");
  // The DTOs carry no version, so the conversion itself has to set 1. The stands keep their order.
  const uptime::FolderFile file = FromStandDTOs({{"prod", true}, {"staging", false}});
  EXPECT_EQ(file.version, 1);
  ASSERT_EQ(file.stands.size(), 2u);
  EXPECT_EQ(file.stands[1].environment_id, "staging");
  EXPECT_THAT(Json(MonitorStatsDTO{}), HasSubstr(R"("uptimeDay":null)"));
}

TEST(MonitoringDTO, FolderSettingsShowTheShapeAlertAndPatchesStoreItsOpposite) {
  FolderSpread spread{.folder = "shop",
                      .nested = true,
                      .monitors = 3,
                      .requests = 2,
                      .chains = 1,
                      .nested_monitors = 1,
                      .settings = {},
                      .revision = "r1"};
  // Two different values give applies 2 and same false, with 60 and 300 as the bounds.
  spread.settings.interval.Add(60);
  spread.settings.interval.Add(300);
  spread.settings.ignore_shape.value = true;  // whatever it says, no monitor gave it
  FolderSettingsDTO dto = ToFolderSettingsDTO(spread);
  EXPECT_EQ(dto.shape_alert.applies, 0);
  EXPECT_FALSE(dto.shape_alert.value);
  EXPECT_THAT(
      Json(dto),
      HasSubstr(R"("intervalSeconds":{"applies":2,"same":false,"value":60,"min":60,"max":300})"));
  // Resetting first makes the added false the only value, and its opposite, true, is what the DTO
  // must show.
  spread.settings.ignore_shape = {};
  spread.settings.ignore_shape.Add(false);
  EXPECT_TRUE(ToFolderSettingsDTO(spread).shape_alert.value);

  MonitorPatchDTO patch;
  // The patch mixes a number, a flag and an explicit null; the null must leave environment_id
  // without a value.
  ASSERT_TRUE(
      base::json::Unmarshal(R"({"retries":2,"shapeAlert":true,"environmentId":null})", patch));
  const uptime::Patch applied = FromMonitorPatchDTO(patch);
  EXPECT_EQ(applied.retries, 2);
  EXPECT_EQ(applied.ignore_shape, false);
  EXPECT_FALSE(applied.environment_id);
  // With shapeAlert absent there is nothing to flip, so ignore_shape must not come out true.
  EXPECT_FALSE(FromMonitorPatchDTO({}).ignore_shape);
  // Field constants map to the JSON keys the page uses, so the shape field answers with
  // "shapeAlert", the same key as in the patch above, and not with the stored name.
  EXPECT_EQ(FolderFieldKey(uptime::kFieldRetryInterval), "retryIntervalSeconds");
  EXPECT_EQ(FolderFieldKey(uptime::kFieldShape), "shapeAlert");
}

}  // namespace
}  // namespace dravo::api
