/*
 * Drives the update service through the method table, as a front end would, and checks the answers
 * and events of a build with no update feed. The fixture sets up the runtime, then creates and
 * binds the service.
 */
#include "api/update_service.h"

#include "api/settings_service_test.h"
#include "app/shared/product.h"

namespace dravo::api {
namespace {

class UpdateServiceTest : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because runtime_ is dereferenced on the next line.
    RuntimeTest::SetUp();
    service_ = std::make_unique<UpdateService>(*runtime_, broadcast_);
    service_->Bind(methods_);
  }
  std::unique_ptr<UpdateService> service_;
};

// A build from this repository: announcing only, no feed and no key.
TEST_F(UpdateServiceTest, ABuildWithoutAFeedIsDisabledAndSaysWhy) {
  // Compared as exact text, so a renamed, added or reordered JSON field breaks the test; the
  // version follows app::kVersion.
  const std::string disabled =
      R"({"status":"disabled","mode":"notify","current":")" + std::string(app::kVersion) +
      R"(","release":null,"downloaded":0,"total":0,"checkedAt":null,"error":"","installable":false,"installProblem":"","outcome":null,"fixedChannel":"beta"})";
  EXPECT_EQ(Call("UpdateService", "State", "[]"), disabled);

  auto checked = methods_.Call("UpdateService", "Check", "[]");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().Message(),
            "updates are turned off: the update server address isn’t set");
  // Download reports no failure here: the state simply stays disabled.
  EXPECT_EQ(Call("UpdateService", "Download", "[]"), disabled);
  EXPECT_EQ(methods_.Call("UpdateService", "Skip", "[]").error().Message(), "no update found");
  EXPECT_EQ(methods_.Call("UpdateService", "Install", "[]").error().Message(),
            "the update hasn’t been downloaded yet");
  EXPECT_EQ(Call("UpdateService", "Activity", "[]"), "[]");

  EXPECT_EQ(Call("UpdateService", "DismissOutcome", "[]"), "");
  const auto events = broadcast_.Events();
  ASSERT_FALSE(events.empty());
  // Only the last event is checked, so the number of earlier ones doesn't matter.
  EXPECT_EQ(events.back().name, "update:state");
  EXPECT_EQ(events.back().data.at(0), disabled);
}

}  // namespace
}  // namespace dravo::api
