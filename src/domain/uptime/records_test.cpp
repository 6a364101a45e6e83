#include <gtest/gtest.h>

#include "domain/uptime/beat.h"
#include "domain/uptime/errors.h"
#include "domain/uptime/settings.h"
#include "domain/uptime/target.h"
#include "l10n/lang.h"

namespace dravo::uptime {
namespace {

using std::chrono::minutes;

const base::Time kNow = base::FromUnixMillis(1'700'000'000'000);

TEST(BeatTest, FailuresCausesIncidentsAndRatios) {
  Beat beat;
  beat.status = "pending";
  EXPECT_TRUE(beat.Failed());
  beat.status = "degraded";
  EXPECT_FALSE(beat.Failed());
  beat.cause = "refused";
  EXPECT_EQ(beat.FailureCause(), "refused");
  beat.cause = "teapot";
  EXPECT_EQ(beat.FailureCause(), "unknown");
  beat.cause.clear();
  EXPECT_EQ(beat.FailureCause(), "unknown");
  EXPECT_EQ(beat.ChainBreak(), 0);
  beat.chain = ChainBeat{};
  beat.chain->break_at = 3;
  EXPECT_EQ(beat.ChainBreak(), 3);

  Incident incident;
  incident.started_at = kNow - minutes(10);
  EXPECT_TRUE(incident.Open());
  EXPECT_EQ(incident.Duration(kNow), minutes(10));
  incident.ended_at = kNow - minutes(4);
  EXPECT_FALSE(incident.Open());
  EXPECT_EQ(incident.Duration(kNow + minutes(60)), minutes(6));

  EXPECT_EQ((Summary{10, 8, 1, 1, 0}).Ratio(), 0.9);
  EXPECT_FALSE(Summary{}.Ratio());
  EXPECT_FALSE((Summary{5, 0, 0, 0, 0}).Ratio());
  EXPECT_EQ((Summary{1, 1, 0, 0, 0}).Add({2, 0, 1, 0, 1}), (Summary{3, 1, 1, 0, 1}));

  Pruned pruned;
  EXPECT_TRUE(pruned.Empty());
  pruned.Add({3, 1024});
  EXPECT_EQ(pruned.checks, 3);
  EXPECT_EQ(pruned.bytes, 1024);
  EXPECT_FALSE(pruned.Empty());
}

TEST(BeatTest, LatencyIsTheAverageAndTheNinetyFifthSample) {
  std::vector<double> samples = {100, 300, 200};
  Latency three = MeasureLatency(samples);
  EXPECT_EQ(three.average, 200);
  EXPECT_EQ(three.p95, 300);
  EXPECT_EQ(three.samples, 3);
  EXPECT_EQ(samples, (std::vector<double>{100, 300, 200}));
  Latency one = MeasureLatency({42});
  EXPECT_EQ(one.average, 42);
  EXPECT_EQ(one.p95, 42);
  EXPECT_EQ(MeasureLatency({}).samples, 0);
  std::vector<double> twenty, twenty_one;
  for (int i = 1; i <= 21; ++i) {
    if (i <= 20) twenty.push_back(i);
    twenty_one.push_back(i);
  }
  EXPECT_EQ(MeasureLatency(twenty).p95, 19);
  EXPECT_EQ(MeasureLatency(twenty_one).p95, 20);
}

TEST(TargetTest, IdsSplitAtTheLastSeparator) {
  struct Case {
    std::string_view id, monitor, environment;
  } cases[] = {{"m1", "m1", ""},
               {"m1~staging", "m1", "staging"},
               {"a~b~prod", "a~b", "prod"},
               {"~prod", "~prod", ""},
               {"m1~", "m1~", ""},
               {"~", "~", ""}};
  for (const Case& c : cases) {
    auto [monitor, environment] = ParseTargetID(c.id);
    EXPECT_EQ(monitor, MonitorID(c.monitor)) << c.id;
    EXPECT_EQ(environment, c.environment) << c.id;
  }
  Target stand{MonitorID("m1"), "staging"};
  EXPECT_EQ(stand.ID(), TargetID("m1~staging"));
  EXPECT_TRUE(stand.IsStand());
  Target plain{MonitorID("m1"), ""};
  EXPECT_EQ(plain.ID(), TargetID("m1"));
  Monitor m;
  m.environment_id = "own";
  EXPECT_EQ(plain.EnvironmentOf(m), "own");
  EXPECT_EQ(stand.EnvironmentOf(m), "staging");
}

TEST(TargetTest, FolderFilesNormaliseAndValidateInOrder) {
  l10n::Set("en");
  FolderFile file{0, {{" a ", true}, {"b", false}}};
  FolderFile normal = Normalize(file);
  EXPECT_EQ(normal, (FolderFile{1, {{"a", true}, {"b", false}}}));
  EXPECT_EQ(file.stands[0].environment_id, " a ");
  EXPECT_TRUE(Validate(normal));
  EXPECT_TRUE(Validate(Normalize(FolderFile{})));
  EXPECT_EQ(Normalize(FolderFile{2, {}}).version, 2);

  struct Case {
    FolderFile file;
    const l10n::Error* error;
  } cases[] = {
      {{2, {}}, &kStandsVersion},
      {{1, {{"a", true}, {"b", true}, {"c", true}, {"d", true}, {"e", true}, {"f", true}}},
       &kStandsTooMany},
      {{1, {{"a", true}, {"", true}}}, &kStandEnvironmentEmpty},
      {{1, {{"a~b", true}}}, &kStandEnvironmentReserved},
      {{1, {{"a", true}, {"A", true}, {"a", false}}}, &kStandDuplicate},
  };
  for (const Case& c : cases) {
    auto valid = Validate(c.file);
    ASSERT_FALSE(valid);
    EXPECT_TRUE(valid.error().Is(*c.error)) << valid.error().Message();
  }
  EXPECT_EQ(kStandsTooMany.Message(), "a folder can have at most 5 stands");
  l10n::Set("ru");
  EXPECT_EQ(kStandsTooMany.Message(), "у папки может быть не больше 5 стендов");
  l10n::Set("en");
}

TEST(TargetTest, SeverityRanksPendingBetweenUnstableAndDown) {
  std::string_view order[] = {"paused", "unknown", "up", "degraded", "unstable", "pending", "down"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Severity(order[i]), i) << order[i];
  EXPECT_EQ(Severity(""), 0);
  EXPECT_EQ(Severity("teapot"), 0);
  for (std::string_view passed : {"up", "degraded", "unstable"}) EXPECT_TRUE(Passed(passed));
  for (std::string_view failed : {"pending", "down", "unknown", "paused", ""}) {
    EXPECT_FALSE(Passed(failed));
  }
}

TEST(SettingsTest, PatchesTouchOnlyWhatAppliesToTheMonitor) {
  Patch retries;
  retries.retries = 3;
  EXPECT_EQ(retries.Touched(), (std::vector<Field>{"retries"}));
  Patch all{60, 1, 20, 0, 0, "", false};
  EXPECT_EQ(all.Touched(), (std::vector<Field>{"interval", "retries", "retryInterval", "slow",
                                               "certificate", "environment", "shape"}));

  Patch patch;
  patch.slow_ms = 800;
  patch.interval_seconds = 300;
  patch.environment_id = "";
  Monitor m;
  m.interval_seconds = 60;
  m.slow_ms = 100;
  m.environment_id = "staging";
  Monitor chain = patch.Apply(m, true);
  EXPECT_EQ(chain.interval_seconds, 300);
  EXPECT_EQ(chain.slow_ms, 100);
  EXPECT_EQ(chain.environment_id, "");
  Monitor request = patch.Apply(m, false);
  EXPECT_EQ(request.interval_seconds, 300);
  EXPECT_EQ(request.slow_ms, 800);
  EXPECT_TRUE(AppliesTo("shape", false));
  EXPECT_FALSE(AppliesTo("certificate", true));
  EXPECT_TRUE(AppliesTo("teapot", true));
}

TEST(SettingsTest, SpreadsCountRequestOnlySettingsOverRequestMonitors) {
  SettingsSpread spread;
  for (int interval : {60, 60, 300}) {
    Monitor m;
    m.interval_seconds = interval;
    spread.Add(m, interval == 60);
  }
  EXPECT_EQ(spread.interval, (NumberSpread{3, false, 60, 60, 300}));
  EXPECT_EQ(spread.slow.applies, 1);
  EXPECT_EQ(spread.ignore_shape.applies, 1);
  EXPECT_TRUE(spread.environment.same);
  NumberSpread single;
  single.Add(7);
  EXPECT_EQ(single, (NumberSpread{1, true, 7, 7, 7}));
  Spread<std::string> names;
  names.Add("a");
  names.Add("b");
  EXPECT_FALSE(names.same);
  EXPECT_EQ(names.value, "a");
}

}  // namespace
}  // namespace dravo::uptime
