#include "domain/certcheck/set.h"

#include <gtest/gtest.h>

#include "domain/certcheck/errors.h"
#include "l10n/lang.h"

namespace dravo::certcheck {
namespace {

Set Valid() {
  Set set;
  set.id = SetID("8f1c");
  set.name = "Payments API";
  set.hosts = {{"api.example.test", 443, {}}};
  set.min_android_api = 24;
  return set;
}

std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(SetTest, NormalizeBoundsAndTrims) {
  const struct {
    int given;
    int normal;
  } days[] = {{0, 90}, {-5, 90}, {1, 1}, {365, 365}, {366, 365}};
  for (const auto& d : days) {
    Set set = Valid();
    set.expiry_warn_days = d.given;
    EXPECT_EQ(Normalize(set).expiry_warn_days, d.normal) << d.given;
  }
  Set set = Valid();
  set.name = "  Payments  ";
  set.description = " shop ";
  set.min_ios = " 15 ";
  set.min_android_api = -3;
  set.schedule = Schedule{Every("DAY"), "9:00", 4};
  const Set normal = Normalize(set);
  EXPECT_EQ(normal.name, "Payments");
  EXPECT_EQ(normal.description, "shop");
  EXPECT_EQ(normal.min_ios, "15");
  EXPECT_EQ(normal.min_android_api, 0);
  EXPECT_EQ(normal.schedule, (Schedule{Every("day"), "09:00", 0}));
  EXPECT_EQ(normal.id, set.id);
  EXPECT_EQ(set.schedule->at, "9:00");  // the caller's record is untouched
}

TEST(SetTest, ValidateInOrder) {
  const auto with = [](auto change) {
    Set set = Valid();
    change(set);
    return set;
  };
  std::vector<Host> hundred, hundred_one;
  for (int i = 0; i < 100; ++i) hundred.push_back({"h" + std::to_string(i) + ".test", 443, {}});
  hundred_one = hundred;
  hundred_one.push_back({"h100.test", 443, {}});
  hundred_one[0].host = "bad_host.test";
  const struct {
    std::string_view note;
    Set set;
    const l10n::Error* error;
  } cases[] = {
      {"valid", Valid(), nullptr},
      {"no hosts", with([](Set& s) { s.hosts.clear(); }), nullptr},
      {"iOS only", with([](Set& s) { s.min_android_api = 0, s.min_ios = "15"; }), nullptr},
      {"120 code points", with([](Set& s) { s.name = Repeat("\xC3\xA9", 120); }), nullptr},
      {"121 code points", with([](Set& s) { s.name = Repeat("\xC3\xA9", 121); }), &kSetNameLong},
      {"name of spaces", with([](Set& s) { s.name = "   "; }), &kSetNameEmpty},
      {"no platform", with([](Set& s) { s.min_android_api = 0; }), &kNoPlatforms},
      {"bad schedule", with([](Set& s) {
         s.schedule = Schedule{Every("week"), "09:00", 0};
       }),
       &kScheduleWeekday},
      {"100 hosts", with([&](Set& s) { s.hosts = hundred; }), nullptr},
      {"101 hosts, the first invalid", with([&](Set& s) { s.hosts = hundred_one; }),
       &kTooManyHosts},
      {"second host's port", with([](Set& s) {
         s.hosts.push_back({"b.test", 70000, {}});
       }),
       &kPortInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    auto valid = Validate(Normalize(c.set));
    if (c.error == nullptr) {
      EXPECT_TRUE(valid.has_value()) << valid.error().Message();
    } else {
      ASSERT_FALSE(valid.has_value());
      EXPECT_TRUE(valid.error().Is(*c.error)) << valid.error().Message();
    }
    // A carried set is held to every rule but the platform choice.
    auto carried = ValidateCarried(Normalize(c.set));
    if (c.error == nullptr || c.error == &kNoPlatforms) {
      EXPECT_TRUE(carried.has_value()) << carried.error().Message();
    } else {
      ASSERT_FALSE(carried.has_value());
      EXPECT_TRUE(carried.error().Is(*c.error)) << carried.error().Message();
    }
  }
}

TEST(SetTest, ErrorTexts) {
  Set set = Valid();
  set.hosts.push_back({"a b.test", 443, {}});
  const auto host = Validate(Normalize(set));
  ASSERT_FALSE(host.has_value());
  EXPECT_EQ(host.error().Message(),
            "host 2: host must be a plain name such as api.example.com, without spaces or a path");
  EXPECT_EQ(kTooManyHosts.Message(), "a certificate check can have at most 100 hosts");
  EXPECT_EQ(kPortInvalid.Message(), "port must be a number from 1 to 65535");
  l10n::Set("ru");
  // A made error is rendered when it is made; the fixed cause anew each time.
  EXPECT_EQ(Validate(Normalize(set)).error().Message(),
            "хост 2: хост указывается простым именем, например api.example.com, без пробелов и "
            "пути");
  EXPECT_EQ(kPortInvalid.Message(), "порт должен быть числом от 1 до 65535");
  EXPECT_EQ(kOutsideSets.Message(), "путь вне папки проверок сертификатов");
  l10n::Set("en");
}

TEST(SetTest, ValidateFolderName) {
  EXPECT_TRUE(ValidateFolderName(Repeat("a", 120)).has_value());
  EXPECT_TRUE(ValidateFolderName(Repeat("a", 121)).error().Is(kFolderNameLong));
  EXPECT_TRUE(ValidateFolderName(" \t").error().Is(kFolderNameEmpty));
}

TEST(SetTest, JsonKeysInOrderWithEmptyOnesLeftOut) {
  Set set = Valid();
  set.hosts = {{"a.test", 443, {}}};
  set.expiry_warn_days = 90;
  EXPECT_EQ(base::json::Marshal(set).value(),
            R"({"id":"8f1c","name":"Payments API","hosts":[{"host":"a.test","port":443}],)"
            R"("minAndroidApi":24,"minIos":"","expiryWarnDays":90})");
  set.description = "shop";
  set.hosts = {{"a.test", 8443, "login"}};
  set.schedule = Schedule{Every("week"), "09:00", 2};
  EXPECT_EQ(base::json::Marshal(set).value(),
            R"({"id":"8f1c","name":"Payments API","description":"shop",)"
            R"("hosts":[{"host":"a.test","port":8443,"purpose":"login"}],)"
            R"("minAndroidApi":24,"minIos":"","expiryWarnDays":90,)"
            R"("schedule":{"every":"week","at":"09:00","weekday":2}})");
  set.hosts.clear();
  set.schedule = Schedule{Every("day"), "09:00", 0};
  const std::string text = base::json::Marshal(set).value();
  EXPECT_NE(text.find(R"("hosts":[])"), std::string::npos);
  EXPECT_NE(text.find(R"("schedule":{"every":"day","at":"09:00"})"), std::string::npos);
  Set back;
  ASSERT_TRUE(base::json::Unmarshal(text, back).has_value());
  EXPECT_EQ(back, set);
}

}  // namespace
}  // namespace dravo::certcheck
