#include "app/client/run_variables.h"

#include <gtest/gtest.h>

#include <thread>

namespace dravo::app {
namespace {

apiclient::RunVariable V(std::string key, std::string value) {
  apiclient::RunVariable v;
  v.key = std::move(key);
  v.value = std::move(value);
  return v;
}

TEST(RunVariablesTest, MergesByExactKeyInPlace) {
  RunVariables store;
  EXPECT_FALSE(store.Set({}));
  EXPECT_TRUE(store.Set({V("a", "1"), V("b", "2"), V("a", "3"), V("A", "4")}));
  auto list = store.List();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].value, "3");
  EXPECT_EQ(list[1].key, "b");
  EXPECT_EQ(list[2].key, "A");
  EXPECT_TRUE(store.Set({V("b", "2")}));  // equal values still count as set

  EXPECT_FALSE(store.Remove("B"));
  EXPECT_TRUE(store.Remove("b"));
  EXPECT_EQ(store.List().size(), 2u);
  EXPECT_TRUE(store.Clear());
  EXPECT_FALSE(store.Clear());
  EXPECT_TRUE(list.size() == 3u);  // a copy handed out never changes
}

TEST(RunVariablesTest, ConcurrentWritersAndReaders) {
  RunVariables store;
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 200; ++i) {
        store.Set({V("k" + std::to_string(t), std::to_string(i))});
        (void)store.List();
      }
    });
  }
  threads.clear();
  EXPECT_EQ(store.List().size(), 4u);
}

}  // namespace
}  // namespace dravo::app
