#include "platform/logging/spawn.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <stdexcept>

namespace dravo::logging {
namespace {

namespace asio = boost::asio;

asio::awaitable<void> Fine(int& ran) {
  ++ran;
  co_return;
}

asio::awaitable<void> Fails() {
  throw std::runtime_error("boom");
  co_return;
}

TEST(SpawnTest, ThenRunsOnceTheCoroutineEnded) {
  asio::io_context io;
  int ran = 0, then = 0;
  Spawn(io, Fine(ran));
  SpawnThen(io, Fine(ran), [&] { ++then; });
  io.run();
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(then, 1);
}

TEST(SpawnTest, AnEscapedExceptionIsLoggedWithWhereTheCoroutineStarted) {
  auto escape = [] {
    asio::io_context io;
    Spawn(io, Fails());
    io.run();
  };
#ifdef NDEBUG
  testing::internal::CaptureStderr();
  escape();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("boom"), std::string::npos) << err;
  EXPECT_NE(err.find("spawn_test.cpp"), std::string::npos) << err;
#else
  EXPECT_DEATH(escape(), "detached coroutine ended with an exception.*boom.*spawn_test.cpp");
#endif
}

}  // namespace
}  // namespace dravo::logging
