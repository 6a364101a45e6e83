#include "chaosnet/effects.h"

#include <gtest/gtest.h>

#include "httpserver/memory_writer.h"

namespace dravo::chaosnet {
namespace {

namespace asio = httpserver::asio;

template <class T>
T RunTask(Task<T> task) {
  asio::io_context io;
  auto done = asio::co_spawn(io, std::move(task), asio::use_future);
  io.run();
  return done.get();
}

TEST(AbortTest, SendsWhatWasWrittenOnlyWhenAsked) {
  for (bool flush : {false, true}) {
    httpserver::MemoryWriter writer;
    RunTask([&]() -> Task<int> {
      co_await Abort(writer, flush);
      co_return 0;
    }());
    EXPECT_EQ(writer.flushed(), flush);
    EXPECT_TRUE(writer.aborted());
    EXPECT_EQ(writer.wrote_header(), flush) << "a drop before any response writes no head";
  }
}

TEST(InertTest, WaitsPassAtOnceAndNothingIsCutOrThrottled) {
  Inert inert;
  RequestContext request;
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(RunTask(inert.Wait(request, stop.get_token(), std::chrono::hours(1))),
            WaitEnd::kPassed);

  httpserver::MemoryWriter writer;
  class Empty final : public BodySource {
    Task<l10n::Result<std::size_t>> Read(std::span<char>) override { co_return 0; }
  } body;
  EXPECT_FALSE(RunTask(inert.Cut(writer, body)));
  EXPECT_FALSE(writer.wrote_header());
  EXPECT_EQ(inert.ThrottleUpload(body, request, {}, Speed{.bytes_per_second = 1024}), nullptr);
  EXPECT_EQ(inert.ThrottleDownload(writer, request, {}, Speed{.bytes_per_second = 1024}), nullptr);
}

}  // namespace
}  // namespace dravo::chaosnet
