#include "api/statistics_service.h"

#include "api/settings_service_test.h"

namespace dravo::api {
namespace {

class StatisticsServiceTest : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    service_ = std::make_unique<StatisticsService>(*runtime_);
    service_->Bind(methods_);
  }
  std::unique_ptr<StatisticsService> service_;
};

TEST_F(StatisticsServiceTest, WithoutStatisticsConsentCanOnlyBeWithdrawn) {
  EXPECT_EQ(Call("StatisticsService", "State", "[]"), R"({"available":false,"consent":"unknown"})");

  auto granted = methods_.Call("StatisticsService", "SetConsent", "[true]");
  ASSERT_FALSE(granted);
  EXPECT_TRUE(granted.error().Is(kStatisticsUnavailable));
  EXPECT_EQ(granted.error().Message(), "usage statistics are unavailable in this build");
  EXPECT_EQ(runtime_->Config().Current().statistics.consent, "unknown");

  // A consent given by an earlier build is withdrawn with its installation id.
  ASSERT_TRUE(runtime_->Config().Update([](config::Config& c) {
    c.statistics = {"granted", "42"};
  }));
  EXPECT_EQ(Call("StatisticsService", "SetConsent", "[false]"),
            R"({"available":false,"consent":"denied"})");
  EXPECT_EQ(runtime_->Config().Current().statistics, (config::Statistics{"denied", ""}));

  EXPECT_EQ(Call("StatisticsService", "OpenSection", R"(["traffic"])"), "");
  EXPECT_EQ(Call("StatisticsService", "ReportInterfaceError", R"(["index-abc.js:1:2"])"), "");
}

}  // namespace
}  // namespace dravo::api
