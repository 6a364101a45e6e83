#include "platform/servertrace/recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace dravo::servertrace {
namespace {

TEST(RecorderTest, KeepsTheLastNonEmptyAddress) {
  Recorder r;
  EXPECT_EQ(r.Address(), "");
  r.Remember("10.0.0.1:443");
  r.Remember("");
  EXPECT_EQ(r.Address(), "10.0.0.1:443");
  r.Remember("[::1]:8080");
  EXPECT_EQ(r.Address(), "[::1]:8080");
}

TEST(RecorderTest, HooksAndReaderAtOnce) {
  Recorder r;
  std::vector<std::jthread> hooks;
  for (int i = 0; i < 4; ++i) {
    hooks.emplace_back([&r, i] {
      for (int j = 0; j < 1000; ++j) r.Remember("10.0.0." + std::to_string(i) + ":80");
    });
  }
  for (int j = 0; j < 1000; ++j) {
    std::string a = r.Address();
    EXPECT_TRUE(a.empty() || a.starts_with("10.0.0.")) << a;
  }
}

}  // namespace
}  // namespace dravo::servertrace
