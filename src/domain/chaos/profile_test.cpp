#include "domain/chaos/profile.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "l10n/lang.h"

namespace dravo::chaos {
namespace {

Rule ValidRule(std::string id = "r1") {
  Rule rule;
  rule.id = std::move(id);
  rule.enabled = true;
  rule.match.path = "/**";
  rule.delay = DelayBlock{true, 100, Delay{100, 200}, std::nullopt};
  rule.errors = DefaultErrors();
  rule.network = DefaultNetwork();
  rule.speed = DefaultSpeed();
  return rule;
}

Profile ValidProfile() { return Profile{"p1", "Slow", {ValidRule()}}; }

TEST(ChaosNormalizeTest, RulesAreNormalised) {
  Rule rule = ValidRule();
  rule.match = mocks::Match{" get ", "API.Example.com:8443.", "", {{"query", "a", "1"}}};
  rule.errors.codes = {503, 500, 503};
  rule.errors.moment = Moment("  ");
  rule.network.kinds = {kNetworkHang, kNetworkDrop, kNetworkHang};
  rule.network.moment = Moment("");
  rule.delay.request = Delay{5, 6};
  Rule normal = rule.Normalize();
  EXPECT_EQ(normal.match, (mocks::Match{"GET", "api.example.com", "/**", {}}));
  EXPECT_EQ(normal.errors.codes, (std::vector<std::int64_t>{503, 500}));
  EXPECT_EQ(normal.errors.moment, kMomentBefore);
  EXPECT_EQ(normal.network.kinds, (std::vector<NetworkKind>{kNetworkHang, kNetworkDrop}));
  EXPECT_EQ(normal.network.moment, kMomentBefore);
  EXPECT_EQ(normal.delay.request, (Delay{5, 6}));
  EXPECT_EQ(normal.id, rule.id);

  rule.errors.moment = Moment(" after");  // not trimmed, so it fails
  normal = rule.Normalize();
  EXPECT_EQ(normal.errors.moment, Moment(" after"));
  EXPECT_TRUE(normal.Validate().error().Is(kMomentInvalid));
}

TEST(ChaosNormalizeTest, PresetsThatTheNumbersLeaveBecomeCustom) {
  struct Case {
    std::string preset;
    std::optional<std::int64_t> down, up;
    std::int64_t latency;
    std::string want;
  };
  for (const Case& c : {Case{"3g", 150, 50, 250, "3g"}, Case{"3g", 150, 50, 251, "custom"},
                        Case{"3g", 150, std::nullopt, 250, "custom"}, Case{"", 1, 1, 0, "custom"},
                        Case{" ", 150, 50, 250, "custom"}, Case{"5g", 1, 1, 1, "5g"},
                        Case{"edge", 30, 15, 500, "edge"}}) {
    Rule rule = ValidRule();
    rule.speed.preset = SpeedPreset(c.preset);
    rule.speed.down_kbps = c.down;
    rule.speed.up_kbps = c.up;
    rule.speed.latency_ms = c.latency;
    EXPECT_EQ(rule.Normalize().speed.preset, SpeedPreset(c.want)) << c.preset << " " << c.latency;
  }
  Rule odd = ValidRule();
  odd.speed.preset = SpeedPreset("5g");
  EXPECT_TRUE(odd.Normalize().Validate().error().Is(kSpeedPresetInvalid));
}

TEST(ChaosValidateTest, EveryLimitHoldsAtItsEdges) {
  struct Case {
    const char* what;
    void (*change)(Rule&);
    const l10n::Error* want;  // null: valid
  };
  const Case cases[] = {
      {"probability 1", [](Rule& r) { r.delay.probability = 1; }, nullptr},
      {"probability 100", [](Rule& r) { r.errors.probability = 100; }, nullptr},
      {"probability 0 off",
       [](Rule& r) {
         r.delay = {false, 0, {}, {}};
       },
       &kProbabilityInvalid},
      {"probability 101", [](Rule& r) { r.speed.probability = 101; }, &kProbabilityInvalid},
      {"delay 0..120000",
       [](Rule& r) {
         r.delay.response = {0, 120000};
       },
       nullptr},
      {"delay 120001",
       [](Rule& r) {
         r.delay.response = {0, 120001};
       },
       &kDelayInvalid},
      {"delay -1..10",
       [](Rule& r) {
         r.delay.response = {-1, 10};
       },
       &kDelayInvalid},
      {"delay 500..400",
       [](Rule& r) {
         r.delay.response = {500, 400};
       },
       &kDelayRange},
      {"request delay",
       [](Rule& r) {
         r.delay.request = Delay{3, 2};
       },
       &kDelayRange},
      {"codes 400 599",
       [](Rule& r) {
         r.errors.codes = {400, 599};
       },
       nullptr},
      {"code 399", [](Rule& r) { r.errors.codes = {399}; }, &kCodeInvalid},
      {"code 600 off", [](Rule& r) { r.errors.codes = {600}; }, &kCodeInvalid},
      {"code repeat",
       [](Rule& r) {
         r.errors.codes = {500, 500};
       },
       &kCodeInvalid},
      {"codes empty off", [](Rule& r) { r.errors.codes = {}; }, nullptr},
      {"codes empty on",
       [](Rule& r) {
         r.errors.enabled = true;
         r.errors.codes = {};
       },
       &kCodesEmpty},
      {"retry-after 3600", [](Rule& r) { r.errors.retry_after_sec = 3600; }, nullptr},
      {"retry-after 3601", [](Rule& r) { r.errors.retry_after_sec = 3601; }, &kRetryAfterInvalid},
      {"retry-after -1", [](Rule& r) { r.errors.retry_after_sec = -1; }, &kRetryAfterInvalid},
      {"moment", [](Rule& r) { r.errors.moment = Moment("During"); }, &kMomentInvalid},
      {"kinds empty on",
       [](Rule& r) {
         r.network.enabled = true;
         r.network.kinds = {};
       },
       &kNetworkKindsEmpty},
      {"kind unknown", [](Rule& r) { r.network.kinds = {NetworkKind("reset")}; },
       &kNetworkKindInvalid},
      {"kind repeat",
       [](Rule& r) {
         r.network.kinds = {kNetworkDrop, kNetworkDrop};
       },
       &kNetworkKindInvalid},
      {"hang 1", [](Rule& r) { r.network.hang_sec = 1; }, nullptr},
      {"hang 120", [](Rule& r) { r.network.hang_sec = 120; }, nullptr},
      {"hang 0 off", [](Rule& r) { r.network.hang_sec = 0; }, &kHangInvalid},
      {"hang 121", [](Rule& r) { r.network.hang_sec = 121; }, &kHangInvalid},
      {"network moment", [](Rule& r) { r.network.moment = Moment("AFTER"); }, &kMomentInvalid},
      {"speed 1..102400",
       [](Rule& r) {
         r.speed.down_kbps = 1;
         r.speed.up_kbps = 102400;
       },
       nullptr},
      {"down 0", [](Rule& r) { r.speed.down_kbps = 0; }, &kSpeedInvalid},
      {"up 102401", [](Rule& r) { r.speed.up_kbps = 102401; }, &kSpeedInvalid},
      {"latency 10000", [](Rule& r) { r.speed.latency_ms = 10000; }, nullptr},
      {"latency 10001", [](Rule& r) { r.speed.latency_ms = 10001; }, &kLatencyInvalid},
      {"speed empty on",
       [](Rule& r) {
         r.speed = SpeedBlock{true, 100, kPresetCustom, std::nullopt, std::nullopt, 0};
       },
       &kSpeedEmpty},
      {"speed down 0 on",
       [](Rule& r) { r.speed = SpeedBlock{true, 100, kPresetCustom, 0, std::nullopt, 0}; },
       &kSpeedInvalid},
      {"speed latency only",
       [](Rule& r) {
         r.speed = SpeedBlock{true, 100, kPresetCustom, std::nullopt, std::nullopt, 5};
       },
       nullptr},
      {"path", [](Rule& r) { r.match.path = "/a b"; }, &mocks::kPathInvalid},
      {"method", [](Rule& r) { r.match.method = "get"; }, &mocks::kMethodInvalid},
  };
  for (const auto& c : cases) {
    Rule rule = ValidRule();
    c.change(rule);
    auto valid = rule.Validate();
    if (!c.want) {
      EXPECT_TRUE(valid) << c.what << ": " << valid.error().Message();
    } else {
      ASSERT_FALSE(valid) << c.what;
      EXPECT_TRUE(valid.error().Is(*c.want)) << c.what << ": " << valid.error().Message();
    }
  }
}

TEST(ChaosValidateTest, ProfileNamesCountCodePointsAndRuleIDsMustDiffer) {
  Profile profile = ValidProfile();
  std::string name;
  for (int i = 0; i < 128; ++i) name += "ж";
  profile.name = "  " + name + " ";
  EXPECT_TRUE(profile.Validate());
  profile.name = name + "ж";
  EXPECT_TRUE(profile.Validate().error().Is(kProfileNameLong));
  profile.name = " \u00a0 ";
  EXPECT_TRUE(profile.Validate().error().Is(kProfileNameEmpty));

  profile = ValidProfile();
  Rule broken = ValidRule("r1");
  broken.delay.probability = 0;
  profile.rules = {ValidRule("r1"), broken};
  EXPECT_TRUE(profile.Validate().error().Is(kRuleTwice));  // before the second rule's own fault
  profile.rules = {ValidRule("r1"), ValidRule("r1")};
  EXPECT_TRUE(profile.Validate().error().Is(kRuleTwice));

  l10n::Set("en");
  EXPECT_EQ(kProbabilityInvalid.Message(), "probability must be from 1 to 100%");
  EXPECT_EQ(kSpeedPresetInvalid.Message(),
            "network must be Edge, 3G, Slow 4G, Bad Wi-Fi or Custom");
}

TEST(ChaosSelectTest, PicksTheMostSpecificActingRule) {
  auto rule = [](std::string id, std::string path, bool enabled = true, bool inert = false) {
    Rule r = ValidRule(std::move(id));
    r.match.path = std::move(path);
    r.enabled = enabled;
    if (inert) r.delay.enabled = false;
    return r;
  };
  Profile profile{"p", "P", {rule("wide", "/api/*"), rule("exact", "/api/users")}};
  EXPECT_EQ(profile.Select("GET", "h", "/api/users")->id, "exact");
  profile.rules = {rule("exact", "/api/users"), rule("wide", "/api/*")};
  EXPECT_EQ(profile.Select("GET", "h", "/api/users")->id, "exact");
  EXPECT_EQ(profile.Select("GET", "h", "/api/orders")->id, "wide");

  profile.rules = {rule("first", "/a/*"), rule("second", "/a/*")};
  EXPECT_EQ(profile.Select("GET", "h", "/a/b")->id, "first");

  profile.rules = {rule("off", "/a", false), rule("inert", "/a", true, true)};
  EXPECT_FALSE(profile.Select("GET", "h", "/a"));
  EXPECT_FALSE(profile.Active());
  profile.rules.push_back(rule("on", "/**"));
  EXPECT_TRUE(profile.Active());
  EXPECT_EQ(profile.Select("GET", "h", "/a")->id, "on");
}

TEST(ChaosSelectTest, MockServersIgnoreHosts) {
  Rule hosted = ValidRule("hosted");
  hosted.match.host = "api.example.com";
  hosted.match.path = "/x";
  Rule any = ValidRule("any");
  any.match.path = "/*";
  Profile profile{"p", "P", {any, hosted}};
  EXPECT_EQ(profile.SelectAnyHost("GET", "/x")->id, "hosted");
  EXPECT_EQ(profile.Select("GET", "", "/x")->id, "any");
  EXPECT_EQ(profile.Select("GET", "API.example.com:443", "/x")->id, "hosted");
}

TEST(ChaosNamesTest, NameTakenIgnoresCaseAndTheProfileItself) {
  std::vector<Profile> profiles = {{"a", "Slow", {}}, {"b", " Fast ", {}}};
  EXPECT_TRUE(NameTaken(profiles, " slow", ""));
  EXPECT_TRUE(NameTaken(profiles, "FAST", "a"));
  EXPECT_FALSE(NameTaken(profiles, "SLOW", "a"));
  EXPECT_FALSE(NameTaken(profiles, "Other", ""));
}

TEST(ChaosNamesTest, CopyNameCountsUpWhileTaken) {
  l10n::Set("en");
  std::vector<Profile> profiles = {
      {"a", "Slow", {}}, {"b", "Copy of Slow", {}}, {"c", "copy of slow 2", {}}};
  EXPECT_EQ(CopyName(profiles, " Slow "), "Copy of Slow 3");
  EXPECT_EQ(CopyName(profiles, "Fast"), "Copy of Fast");
}

TEST(ChaosDefaultsTest, BlocksAndPresets) {
  EXPECT_EQ(DefaultErrors(), (ErrorBlock{false, 10, {503}, std::nullopt, kMomentBefore}));
  EXPECT_EQ(DefaultNetwork(), (NetworkBlock{false, 5, {kNetworkDrop}, 60, kMomentBefore}));
  EXPECT_EQ(DefaultSpeed(), (SpeedBlock{false, 100, kPreset3G, 150, 50, 250}));
  ASSERT_TRUE(PresetSpeed("slow-4g"));
  EXPECT_EQ(PresetSpeed("slow-4g")->down_kbps, 400);
  EXPECT_FALSE(PresetSpeed("custom"));
  EXPECT_TRUE(Valid(kPresetCustom));
  EXPECT_FALSE(Valid(SpeedPreset("3G")));
  SpeedBlock custom{true, 50, kPresetCustom, 7, 8, 9};
  EXPECT_EQ(custom.WithPreset("custom"), custom);
  EXPECT_EQ(custom.WithPreset("edge"), (SpeedBlock{true, 50, kPresetEdge, 30, 15, 500}));
}

TEST(ChaosJsonTest, OptionalNumbersAreLeftOutOrWrittenAsNull) {
  Rule rule = ValidRule();
  rule.speed.up_kbps.reset();
  auto json = base::json::Marshal(rule);
  ASSERT_TRUE(json);
  EXPECT_EQ(*json,
            R"({"id":"r1","enabled":true,"match":{"method":"","host":"","path":"/**"},)"
            R"("delay":{"enabled":true,"probability":100,"response":{"minMs":100,"maxMs":200}},)"
            R"("errors":{"enabled":false,"probability":10,"codes":[503],"moment":"before"},)"
            R"("network":{"enabled":false,"probability":5,"kinds":["drop"],"hangSec":60,)"
            R"("moment":"before"},"speed":{"enabled":false,"probability":100,"preset":"3g",)"
            R"("downKBps":150,"upKBps":null,"latencyMs":250}})");
  Rule back;
  ASSERT_TRUE(base::json::Unmarshal(*json, back));
  EXPECT_EQ(back, rule);
}

}  // namespace
}  // namespace dravo::chaos
