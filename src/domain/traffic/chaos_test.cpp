#include "domain/traffic/chaos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "base/json.h"
#include "domain/traffic/summary.h"
#include "l10n/lang.h"

namespace dravo::traffic {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

double NumberArg(const Failure& f, const std::string& name) {
  auto it = f.message.args().find(name);
  if (it == f.message.args().end()) return NAN;
  return std::get<double>(it->second.value());
}

ChaosEffect Error(ChaosMoment moment) {
  return {.kind = kEffectError, .status = 503, .moment = moment};
}
ChaosEffect Network(ChaosNetworkKind kind, ChaosMoment moment = kMomentAfter) {
  return {.kind = kEffectNetwork, .moment = moment, .network = kind};
}

TEST(ChaosTest, FailedEffect) {
  ChaosRef ref{.effects = {Error(kMomentAfter), Network(kNetworkDrop)}};
  ASSERT_TRUE(ref.Failed());
  EXPECT_EQ(ref.Failed()->kind, kEffectNetwork);
  EXPECT_EQ(ref.Error()->status, 503);

  ref.effects = {Error(kMomentBefore)};
  ASSERT_TRUE(ref.Failed());
  EXPECT_EQ(ref.Failed()->kind, kEffectError);
  EXPECT_FALSE(ref.Network());

  ref.effects = {{.kind = kEffectSpeed, .preset = "3g"}};
  EXPECT_FALSE(ref.Failed());
  EXPECT_EQ(ref.Speed()->preset, "3g");
  EXPECT_FALSE(ref.Applied());
}

TEST(ChaosTest, UpstreamOnlyWhenStruckAfterTheServerAnswered) {
  Detail d;
  d.upstream = ResponseDetail{.status_code = 200};
  d.chaos.effects = {Network(kNetworkDrop, kMomentBefore)};
  EXPECT_FALSE(d.ChaosUpstream());
  d.chaos.effects = {Error(kMomentAfter)};
  ASSERT_TRUE(d.ChaosUpstream());
  EXPECT_EQ(d.ChaosUpstream()->status_code, 200);
  d.upstream.reset();
  EXPECT_FALSE(d.ChaosUpstream());
}

TEST(ChaosTest, MarkChaosOnRows) {
  Summary row;
  row.chaos.effects = {{.kind = kEffectResponseDelay, .ms = 10}, Error(kMomentAfter)};
  row.MarkChaos();
  EXPECT_TRUE(row.chaos_error);
  EXPECT_TRUE(row.chaos_network.empty());

  row.chaos.effects = {Network(kNetworkCutBody)};
  row.MarkChaos();
  EXPECT_FALSE(row.chaos_error);
  EXPECT_EQ(row.chaos_network, kNetworkCutBody);
}

TEST(ChaosTest, HangFailures) {
  l10n::Set("en");
  Failure held = ChaosHangOutcome(kHangLimit, seconds(30));
  EXPECT_EQ(held.stage, "chaos");
  EXPECT_EQ(held.message.key(), "domain.traffic.chaos.held");
  EXPECT_EQ(NumberArg(held, "s"), 30);
  EXPECT_EQ(held.message.text(), "Dravo held the request 30\u00a0s and dropped it");

  EXPECT_EQ(ChaosHangOutcome(kHangStop, seconds(0)).message.key(),
            "domain.traffic.chaos.stopped-untimed");
  EXPECT_TRUE(ChaosHangOutcome(kHangStop, seconds(0)).message.args().empty());
  EXPECT_EQ(ChaosHangOutcome(kHangStop, seconds(2)).message.key(), "domain.traffic.chaos.stopped");
  EXPECT_EQ(ChaosHangOutcome(kHangClient, seconds(2)).message.key(),
            "domain.traffic.chaos.gave-up");
  EXPECT_EQ(ChaosHangOutcome(ChaosHangReason("other"), seconds(2)).message.key(),
            "domain.traffic.chaos.held");

  // Seconds keep one decimal place, halves away from zero.
  EXPECT_EQ(NumberArg(ChaosHangFailure(milliseconds(1234)), "s"), 1.2);
  EXPECT_EQ(NumberArg(ChaosHangFailure(milliseconds(1250)), "s"), 1.3);
  EXPECT_EQ(NumberArg(ChaosHangFailure(milliseconds(40)), "s"), 0);
  EXPECT_EQ(NumberArg(ChaosGaveUpFailure(seconds(-5)), "s"), 0);

  l10n::Set("ru");
  EXPECT_EQ(ChaosHangFailure(milliseconds(1500)).message.String(),
            "Dravo удерживал запрос 1,5\u00a0с и сбросил его");
  l10n::Set("en");
}

TEST(ChaosTest, CutFailureUnits) {
  const std::int64_t kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
  struct Case {
    std::int64_t bytes;
    std::string unit;
    double size;
  } cases[] = {
      {-3, "bytes", 0},
      {0, "bytes", 0},
      {1023, "bytes", 1023},
      {1024, "kilobytes", 1},
      {1536, "kilobytes", 1.5},
      {10189, "kilobytes", 10},  // 9.95 KB
      {10188, "kilobytes", 9.9},
      {1023 * kKB + 512, "megabytes", 1},  // 1023.5 KB rounds to 1024 and moves on
      {kGB, "gigabytes", 1},
      {5 * 1024 * kGB, "gigabytes", 5120},  // 5 TB stays in gigabytes
  };
  for (const auto& c : cases) {
    Failure f = ChaosCutFailure(c.bytes);
    EXPECT_EQ(f.stage, "chaos");
    EXPECT_EQ(f.message.key(), "domain.traffic.chaos.cut." + c.unit) << c.bytes;
    EXPECT_EQ(NumberArg(f, "size"), c.size) << c.bytes;
  }
  EXPECT_EQ(ChaosDropFailure().message.key(), "domain.traffic.chaos.dropped");
}

TEST(ChaosTest, StopHangChangesACopy) {
  std::vector<ChaosEffect> none = {Error(kMomentBefore)};
  StoppedHang result = StopHang(none);
  EXPECT_FALSE(result.found);
  EXPECT_EQ(result.effects, none);
  EXPECT_TRUE(result.failure.stage.empty());

  std::vector<ChaosEffect> held = {
      {.kind = kEffectRequestDelay, .ms = 5},
      {.kind = kEffectNetwork, .network = kNetworkHang, .limit_ms = 9}};
  result = StopHang(held);
  ASSERT_TRUE(result.found);
  EXPECT_EQ(result.failure.message.key(), "domain.traffic.chaos.stopped-untimed");
  EXPECT_EQ(result.effects[1].reason, kHangStop);
  EXPECT_TRUE(held[1].reason.empty());

  held[1].ms = 2500;
  result = StopHang(held);
  EXPECT_EQ(result.failure.message.key(), "domain.traffic.chaos.stopped");
  EXPECT_EQ(NumberArg(result.failure, "s"), 2.5);
}

TEST(ChaosTest, EffectsAsStoredJSON) {
  std::vector<ChaosEffect> effects = {
      {.kind = kEffectNetwork,
       .ms = 1500,
       .moment = kMomentBefore,
       .network = kNetworkHang,
       .reason = kHangLimit,
       .limit_ms = 1500},
      {.kind = kEffectSpeed, .preset = "3g", .down_kbps = 50, .up_kbps = 10, .latency_ms = 300},
      {.kind = kEffectError, .status = 429, .moment = kMomentAfter, .retry_after_sec = 3},
      {.kind = kEffectNetwork, .network = kNetworkCutBody, .bytes = 10, .total_bytes = 20}};
  auto json = base::json::Marshal(effects);
  ASSERT_TRUE(json);
  EXPECT_EQ(*json,
            R"([{"kind":"network","ms":1500,"moment":"before","network":"hang","reason":"limit",)"
            R"("limitMs":1500},{"kind":"speed","preset":"3g","downKBps":50,"upKBps":10,)"
            R"("latencyMs":300},{"kind":"error","status":429,"moment":"after","retryAfterSec":3},)"
            R"({"kind":"network","network":"cut-body","bytes":10,"totalBytes":20}])");
  std::vector<ChaosEffect> back;
  ASSERT_TRUE(base::json::Unmarshal(*json, back));
  EXPECT_EQ(back, effects);
}

}  // namespace
}  // namespace dravo::traffic
