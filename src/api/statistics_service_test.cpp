/*
 * Drives the statistics service by method name through the registry, the way the front end does.
 * One fixture runs it where statistics are unavailable, the other with settings in the environment
 * and a loopback server that records the requests. Both let the base fixture make the runtime,
 * then build the service on it and bind it. The tests show that consent can be refused in either
 * case and that nothing is sent before it is granted.
 */
#include "api/statistics_service.h"

#include <map>

#include "api/settings_service_test.h"
#include "platform/metrika/capture_server_test.h"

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
  // Both fields are compared, so a leftover id "42" would fail here even with the consent already
  // "denied".
  EXPECT_EQ(runtime_->Config().Current().statistics, (config::Statistics{"denied", ""}));

  // Reports from the page are accepted without statistics too, so it need not ask for the state
  // before sending them.
  EXPECT_EQ(Call("StatisticsService", "OpenSection", R"(["traffic"])"), "");
  EXPECT_EQ(Call("StatisticsService", "ReportInterfaceError", R"(["index-abc.js:1:2"])"), "");
}

}  // namespace
}  // namespace dravo::api

namespace dravo::api {
namespace {

// With a counter and a token in the environment and a loopback endpoint in place of the service.
class ConfiguredStatisticsTest : public testing::RuntimeTest {
 protected:
  // The variables are set before the base SetUp, so the runtime is created with them already in
  // place.
  void SetUp() override {
    ::setenv("VARNHOLT_METRIKA_COUNTER", "123456789", 1);
    ::setenv("VARNHOLT_METRIKA_TOKEN", "00000000-0000-0000-0000-000000000000", 1);
    ::setenv("VARNHOLT_METRIKA_ENDPOINT", server_.URL().c_str(), 1);
    RuntimeTest::SetUp();
    service_ = std::make_unique<StatisticsService>(*runtime_);
    service_->Bind(methods_);
  }
  // The environment belongs to the whole process: left set, these values would reach later tests
  // that expect statistics to be unavailable.
  void TearDown() override {
    RuntimeTest::TearDown();
    for (const char* name :
         {"VARNHOLT_METRIKA_COUNTER", "VARNHOLT_METRIKA_TOKEN", "VARNHOLT_METRIKA_ENDPOINT"}) {
      ::unsetenv(name);
    }
  }
  metrika::testing::CaptureServer server_;
  std::unique_ptr<StatisticsService> service_;
};

TEST_F(ConfiguredStatisticsTest, ASectionIsSeenOnlyAfterConsent) {
  EXPECT_EQ(Call("StatisticsService", "State", "[]"), R"({"available":true,"consent":"unknown"})");
  EXPECT_EQ(Call("StatisticsService", "OpenSection", R"(["monitoring"])"), "");
  // A false result means that no request came within the 300 ms, although a section is already
  // open.
  EXPECT_FALSE(server_.WaitFor(1, std::chrono::milliseconds(300)));
  EXPECT_EQ(Call("StatisticsService", "SetConsent", "[true]"),
            R"({"available":true,"consent":"granted"})");
  // OpenSection is not called again: granting consent is enough to send the section opened
  // earlier, hence "monitoring" in the address below.
  ASSERT_TRUE(server_.WaitFor(1));
  auto query = metrika::testing::QueryOf(server_.Requests()[0].target);
  std::map<std::string, std::string> params(query.begin(), query.end());
  EXPECT_EQ(params["dl"], "https://varnholt.example/dravo/monitoring");
  // The id has to be read before the next call, because withdrawing consent clears it.
  EXPECT_EQ(params["cid"], runtime_->Config().Current().statistics.install_id);
  EXPECT_EQ(Call("StatisticsService", "SetConsent", "[false]"),
            R"({"available":true,"consent":"denied"})");
  EXPECT_EQ(runtime_->Config().Current().statistics, (config::Statistics{"denied", ""}));
}

}  // namespace
}  // namespace dravo::api
