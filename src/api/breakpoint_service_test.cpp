#include "api/breakpoint_service.h"

#include <gtest/gtest.h>

#include "api/methods.h"
#include "api/shell_doubles_test.h"
#include "app/fixtures_test.h"
#include "app/runtime.h"
#include "app/subsystems.h"

namespace dravo::api {
namespace {

TEST(BreakpointServiceTest, AnswersItsNameAndIsEmptyWithoutAWorkspace) {
  app::testing::IsolatedHome home;
  auto runtime = app::Runtime::Bootstrap(false, app::Subsystems());
  ASSERT_TRUE(runtime) << runtime.error().Message();
  testing::RecordingBroadcaster broadcast;
  Methods methods;
  {
    BreakpointService service(**runtime, broadcast);
    service.Bind(methods);
    auto call = [&](std::string_view method) {
      auto answer = methods.Call(BreakpointService::kName, method, "[]");
      return answer ? *answer : "failed: " + answer.error().Message();
    };
    EXPECT_EQ(call("ServiceName"), R"("BreakpointService")");
    EXPECT_EQ(call("Rules"), "null");
    EXPECT_EQ(call("Pending"), "[]");
  }
  EXPECT_TRUE((*runtime)->CloseContext({}));
}

}  // namespace
}  // namespace dravo::api
