#include "httpserver/request_context.h"

#include <gtest/gtest.h>

namespace dravo::httpserver {
namespace {

TEST(RequestContext, WaitsWatchTheClientOnceAndSeeACancelThatCameFirst) {
  RequestContext context;
  int watched = 0;
  context.watch_client = [&watched] { ++watched; };
  EXPECT_FALSE(context.cancelled());
  EXPECT_EQ(watched, 0) << "looking costs no watch";

  std::stop_token before = context.stop_token();
  int ran = 0;
  auto registration = context.OnCancel([&ran] { ++ran; });
  EXPECT_EQ(watched, 1);
  EXPECT_FALSE(before.stop_requested());

  context.Cancel();
  EXPECT_TRUE(before.stop_requested());
  EXPECT_EQ(ran, 1);
  auto late = context.OnCancel([&ran] { ++ran; });
  EXPECT_EQ(ran, 2) << "a registration after the cancel runs at once";

  RequestContext quiet;
  quiet.Cancel();
  EXPECT_TRUE(quiet.stop_token().stop_requested()) << "a token asked for after the cancel";
  EXPECT_EQ(watched, 1);
}

}  // namespace
}  // namespace dravo::httpserver
