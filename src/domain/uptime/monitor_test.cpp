#include "domain/uptime/monitor.h"

#include <gtest/gtest.h>

#include "domain/uptime/errors.h"
#include "l10n/lang.h"

namespace dravo::uptime {
namespace {

Monitor Named(std::string name) {
  Monitor m;
  m.name = std::move(name);
  return m;
}

TEST(MonitorTest, NormalizeBringsEveryNumberIntoItsRange) {
  struct Case {
    int interval, retry_interval, retries, slow, certificate;
    int want_interval, want_retry_interval, want_retries, want_slow, want_certificate;
  } cases[] = {
      {0, 0, -1, -1, -3, 60, 20, 0, 0, 0},
      {-5, 10, 11, 600001, 366, 60, 20, 10, 600000, 365},
      {1, 100000, 3, 800, 30, 20, 86400, 3, 800, 30},
      {19, 20, 0, 0, 0, 20, 20, 0, 0, 0},
      {20, 86400, 10, 600000, 365, 20, 86400, 10, 600000, 365},
      {86401, 21, 5, 1, 1, 86400, 21, 5, 1, 1},
  };
  for (const Case& c : cases) {
    Monitor m = Named("  Orders  ");
    m.interval_seconds = c.interval;
    m.retries = c.retries;
    m.retry_interval_seconds = c.retry_interval;
    m.slow_ms = c.slow;
    m.certificate_days = c.certificate;
    Monitor n = Normalize(m);
    EXPECT_EQ(n.name, "Orders");
    EXPECT_EQ(n.interval_seconds, c.want_interval) << c.interval;
    EXPECT_EQ(n.retry_interval_seconds, c.want_retry_interval) << c.retry_interval;
    EXPECT_EQ(n.retries, c.want_retries) << c.retries;
    EXPECT_EQ(n.slow_ms, c.want_slow) << c.slow;
    EXPECT_EQ(n.certificate_days, c.want_certificate) << c.certificate;
    EXPECT_EQ(m.name, "  Orders  ");
  }
}

TEST(MonitorTest, JsonWritesAssertionsAlwaysAndOmitsSwitchedOffSettings) {
  Monitor m = Named("Orders");
  m.id = MonitorID("m1");
  m = Normalize(m);
  auto text = base::json::Marshal(m);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"id":"m1","name":"Orders","intervalSeconds":60,"retries":0,)"
                   R"("retryIntervalSeconds":20,"assertions":[]})");
  m.environment_id = "env";
  m.slow_ms = 500;
  m.certificate_days = 7;
  m.ignore_shape = true;
  m.paused = true;
  m.assertions = {{"status", "", "", "200-299"}};
  text = base::json::Marshal(m);
  ASSERT_TRUE(text);
  Monitor back;
  ASSERT_TRUE(base::json::Unmarshal(*text, back));
  EXPECT_EQ(back, m);
}

TEST(MonitorTest, ValidateNamesTheNameOrTheFirstBadConditionByPosition) {
  l10n::Set("en");
  std::string long_name;
  for (int i = 0; i < 120; ++i) long_name += "ж";
  EXPECT_TRUE(Validate(Named(long_name)));
  auto too_long = Validate(Named(long_name + "ж"));
  ASSERT_FALSE(too_long);
  EXPECT_TRUE(too_long.error().Is(kNameLong));
  auto spaces = Validate(Named("   "));
  ASSERT_FALSE(spaces);
  EXPECT_TRUE(spaces.error().Is(kNameEmpty));
  auto folder = ValidateFolderName(" \t");
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().Is(kFolderNameEmpty));
  EXPECT_TRUE(ValidateFolderName(long_name + "x").error().Is(kFolderNameLong));

  Monitor m = Named("Orders");
  m.assertions = {{"status", "", "", "200"},
                  {"body", "", "contains", "ok"},
                  {"header", "", "exists", ""},
                  {"kind", "", "", ""}};
  auto invalid = Validate(m);
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().Is(kEmptyTarget));
  EXPECT_FALSE(invalid.error().Is(kUnknownAssertion));
  EXPECT_EQ(invalid.error().Message(), "condition 3: nothing to check is specified");
  l10n::Set("ru");
  EXPECT_EQ(Validate(m).error().Message(), "условие 3: не указано, что проверять");
  l10n::Set("en");
}

TEST(MonitorTest, PendingWaitsTheRetryInterval) {
  Monitor m;
  m.interval_seconds = 300;
  m.retry_interval_seconds = 30;
  EXPECT_EQ(NextDelaySeconds(m, "pending"), 30);
  for (std::string_view status : {"down", "up", "unknown"}) {
    EXPECT_EQ(NextDelaySeconds(m, status), 300) << status;
  }
}

}  // namespace
}  // namespace dravo::uptime
