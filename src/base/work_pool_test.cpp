#include "base/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <latch>
#include <memory>

namespace dravo::base {
namespace {

namespace asio = boost::asio;

TEST(WorkPool, StartsAThreadOnlyWhenWorkFindsEveryStartedOneBusy) {
  WorkPool pool(3);
  EXPECT_EQ(pool.threads(), 0u);

  // Five items that wait for one another: one thread for the first, one more for each item that
  // finds them all busy, up to the limit; the rest wait their turn.
  std::latch release(1);
  std::atomic<int> ran{0};
  auto blocked = [&](std::latch& running) {
    asio::post(pool.executor(), [&] {
      if (ran.fetch_add(1) < 3) running.count_down();
      release.wait();
    });
  };
  std::latch first(1);
  blocked(first);
  first.wait();
  EXPECT_EQ(pool.threads(), 1u);
  std::latch others(2);
  for (int i = 0; i < 4; ++i) blocked(others);
  others.wait();
  EXPECT_EQ(pool.threads(), 3u);
  release.count_down();
  pool.Join();
  EXPECT_EQ(ran.load(), 5);
}

TEST(WorkPool, StoppedWorkIsDroppedUnrun) {
  auto kept = std::make_shared<int>(0);
  std::weak_ptr<int> watch = kept;
  std::atomic<bool> late_ran{false};
  {
    WorkPool pool(1);
    std::latch running(1);
    std::latch release(1);
    asio::post(pool.executor(), [&] {
      running.count_down();
      release.wait();
    });
    running.wait();
    asio::post(pool.executor(), [&, kept = std::move(kept)] { late_ran = true; });
    pool.Stop();
    release.count_down();
    pool.Join();
    pool.DropQueued();
    EXPECT_TRUE(watch.expired());
  }
  EXPECT_FALSE(late_ran.load());
}

}  // namespace
}  // namespace dravo::base
