#include "domain/chaos/decide.h"

#include <gtest/gtest.h>

#include <deque>

#include "domain/chaos/stream.h"

namespace dravo::chaos {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Hands out fixed draws and counts them.
class FixedRand final : public Rand {
 public:
  explicit FixedRand(std::deque<std::int64_t> draws) : draws_(std::move(draws)) {}
  std::int64_t IntN(std::int64_t k) override {
    asked.push_back(k);
    if (draws_.empty()) return 0;
    std::int64_t value = draws_.front();
    draws_.pop_front();
    return value;
  }
  std::vector<std::int64_t> asked;

 private:
  std::deque<std::int64_t> draws_;
};

std::vector<std::int64_t> FirstDraws(std::string_view code, std::string_view key, std::uint64_t n) {
  auto seed = ParseSeed(code);
  EXPECT_TRUE(seed);
  auto stream = Stream(*seed, key, n);
  std::vector<std::int64_t> out;
  for (int i = 0; i < 4; ++i) out.push_back(stream.IntN(100));
  return out;
}

TEST(StreamTest, ReplaysTheKnownVectors) {
  EXPECT_EQ(FirstDraws("K7Q2-9F3M", "r1", 1), (std::vector<std::int64_t>{0, 94, 36, 39}));
  EXPECT_EQ(FirstDraws("K7Q2-9F3M", "r1", 2), (std::vector<std::int64_t>{82, 46, 84, 85}));
  EXPECT_EQ(FirstDraws("0000-0001", "r1", 1), (std::vector<std::int64_t>{89, 26, 65, 56}));
}

TEST(StreamTest, IntNStaysInRangeForPowersOfTwoAndOthers) {
  auto stream = Stream(Seed{12345}, "rule", 7);
  for (std::int64_t k : {1, 2, 3, 64, 100, 1000003}) {
    for (int i = 0; i < 200; ++i) {
      std::int64_t v = stream.IntN(k);
      ASSERT_GE(v, 0);
      ASSERT_LT(v, k);
    }
  }
}

Rule DelayRule(std::int64_t probability, std::int64_t min_ms, std::int64_t max_ms) {
  Rule rule;
  rule.id = "r1";
  rule.enabled = true;
  rule.delay = DelayBlock{true, probability, Delay{min_ms, max_ms}, std::nullopt};
  rule.errors = DefaultErrors();
  rule.network = DefaultNetwork();
  rule.speed = DefaultSpeed();
  return rule;
}

TEST(DecideTest, FixedDelayMakesExactlyFourDraws) {
  Rule rule = DelayRule(100, 2000, 2000);
  FixedRand rand({99, 0, 0, 0});
  Plan plan = Decide(rand, rule);
  EXPECT_TRUE(plan.applied);
  EXPECT_EQ(plan.rule_id, "r1");
  EXPECT_EQ(plan.response_delay, milliseconds(2000));
  EXPECT_EQ(plan.request_delay, Duration(0));
  EXPECT_FALSE(plan.error || plan.network || plan.speed);
  EXPECT_EQ(rand.asked, (std::vector<std::int64_t>{100, 100, 100, 100}));
}

TEST(DecideTest, ProbabilityIsAStrictBound) {
  struct Case {
    std::int64_t probability, draw;
    bool fires;
  };
  for (const Case& c : {Case{50, 50, false}, Case{50, 49, true}, Case{1, 0, true},
                        Case{1, 1, false}, Case{100, 99, true}}) {
    FixedRand rand({c.draw, 0, 0, 0});
    EXPECT_EQ(Decide(rand, DelayRule(c.probability, 10, 10)).applied, c.fires)
        << c.probability << " " << c.draw;
  }
}

TEST(DecideTest, NothingFiringDrawsNothingMore) {
  Rule rule = DelayRule(10, 100, 200);
  FixedRand rand({50, 0, 0, 0, 7});
  EXPECT_EQ(Decide(rand, rule), Plan{});
  EXPECT_EQ(rand.asked.size(), 4u);
}

TEST(DecideTest, ResponseDelayIsPickedBeforeTheRequestDelay) {
  Rule rule = DelayRule(100, 100, 200);
  rule.delay.request = Delay{10, 12};
  FixedRand rand({0, 0, 0, 0, 5, 2});
  Plan plan = Decide(rand, rule);
  EXPECT_EQ(plan.response_delay, milliseconds(105));
  EXPECT_EQ(plan.request_delay, milliseconds(12));
  EXPECT_EQ(rand.asked, (std::vector<std::int64_t>{100, 100, 100, 100, 101, 3}));
}

TEST(DecideTest, NetworkFailureBeatsAnErrorReply) {
  Rule rule = DelayRule(1, 0, 0);
  rule.delay.enabled = false;
  rule.errors = ErrorBlock{true, 100, {500, 503}, 30, kMomentBefore};
  rule.network = NetworkBlock{true, 100, {kNetworkCutBody}, 60, kMomentBefore};
  FixedRand rand({0, 0, 0, 0});
  Plan plan = Decide(rand, rule);
  ASSERT_TRUE(plan.network);
  EXPECT_FALSE(plan.error);
  EXPECT_EQ(plan.network->kind, kNetworkCutBody);
  EXPECT_EQ(plan.network->moment, kMomentAfter);  // a cut body always comes after the server
  EXPECT_EQ(plan.network->hang, Duration(0));
  EXPECT_EQ(rand.asked.size(), 4u);  // one kind: no draw; the error pick draws nothing
}

TEST(DecideTest, HangCarriesItsTimeAndManyKindsDrawOne) {
  Rule rule = DelayRule(1, 0, 0);
  rule.delay.enabled = false;
  rule.network = NetworkBlock{true, 100, {kNetworkDrop, kNetworkHang}, 45, kMomentAfter};
  FixedRand rand({0, 0, 0, 0, 1});
  Plan plan = Decide(rand, rule);
  ASSERT_TRUE(plan.network);
  EXPECT_EQ(plan.network->kind, kNetworkHang);
  EXPECT_EQ(plan.network->moment, kMomentAfter);
  EXPECT_EQ(plan.network->hang, seconds(45));
  EXPECT_EQ(rand.asked.back(), 2);
}

TEST(DecideTest, RetryAfterOnlyWith429And503) {
  struct Case {
    std::int64_t code;
    bool has_retry_after;
  };
  for (const Case& c : {Case{500, false}, Case{503, true}, Case{429, true}, Case{502, false}}) {
    Rule rule = DelayRule(1, 0, 0);
    rule.delay.enabled = false;
    rule.errors = ErrorBlock{true, 100, {c.code}, 30, kMomentAfter};
    FixedRand rand({0, 0, 0, 0});
    Plan plan = Decide(rand, rule);
    ASSERT_TRUE(plan.error);
    EXPECT_EQ(plan.error->status, c.code);
    EXPECT_EQ(plan.error->moment, kMomentAfter);
    EXPECT_EQ(plan.error->retry_after.has_value(), c.has_retry_after) << c.code;
    if (c.has_retry_after) {
      EXPECT_EQ(*plan.error->retry_after, seconds(30));
    }
  }
}

TEST(DecideTest, AnErrorBlockWithoutCodesNeverFires) {
  Rule rule = DelayRule(1, 0, 0);
  rule.delay.enabled = false;
  rule.errors = ErrorBlock{true, 100, {}, std::nullopt, kMomentBefore};
  FixedRand rand({0, 0, 0, 0});
  EXPECT_FALSE(Decide(rand, rule).applied);
}

TEST(DecideTest, SpeedComesInBytesPerSecondWithoutADraw) {
  Rule rule = DelayRule(1, 0, 0);
  rule.delay.enabled = false;
  rule.speed = DefaultSpeed();
  rule.speed.enabled = true;
  rule.speed.up_kbps.reset();
  FixedRand rand({0, 0, 0, 99});
  Plan plan = Decide(rand, rule);
  ASSERT_TRUE(plan.speed);
  EXPECT_EQ(plan.speed->down_bps, 150 * 1024);
  EXPECT_EQ(plan.speed->up_bps, 0);
  EXPECT_EQ(plan.speed->latency, milliseconds(250));
  EXPECT_EQ(plan.speed->preset, kPreset3G);
  EXPECT_EQ(rand.asked.size(), 4u);
}

TEST(DecideTest, AProfileAndSeedGiveTheSameDecisionsTwice) {
  Rule rule = DelayRule(50, 100, 900);
  rule.errors = ErrorBlock{true, 30, {500, 502, 503}, 5, kMomentBefore};
  rule.network =
      NetworkBlock{true, 10, {kNetworkDrop, kNetworkHang, kNetworkCutBody}, 3, kMomentBefore};
  rule.speed.enabled = true;
  rule.speed.probability = 40;
  auto run = [&] {
    std::vector<Plan> plans;
    for (std::uint64_t n = 1; n <= 200; ++n) {
      auto stream = Stream(Seed{0x123456789}, rule.id, n);
      plans.push_back(Decide(stream, rule));
    }
    return plans;
  };
  auto first = run();
  EXPECT_EQ(first, run());
  EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](const Plan& p) { return p.error; }));
  EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](const Plan& p) { return !p.applied; }));
}

}  // namespace
}  // namespace dravo::chaos
