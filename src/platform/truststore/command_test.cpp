#include "platform/truststore/command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace dravo::truststore {
namespace {

using Steady = std::chrono::steady_clock;

Steady::time_point Soon() { return Steady::now() + std::chrono::seconds(30); }

TEST(RunCommandTest, CollectsBothStreamsAndTheStatus) {
  auto ok = RunCommand({"sh", "-c", "echo out; echo err >&2"}, {}, Soon());
  ASSERT_TRUE(ok.exit_status);
  EXPECT_EQ(*ok.exit_status, 0);
  EXPECT_FALSE(ok.error);
  EXPECT_EQ(ok.output, "out\nerr\n");

  auto failed = RunCommand({"sh", "-c", "exit 3"}, {}, Soon());
  EXPECT_EQ(failed.exit_status, 3);
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->Message(), "exit status 3");

  auto missing = RunCommand({"no-such-program-here"}, {}, Soon());
  EXPECT_FALSE(missing.exit_status);
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->Message(), "exec: \"no-such-program-here\": No such file or directory");
}

TEST(RunCommandTest, ArgumentsReachTheProgramUnchanged) {
  auto ran = RunCommand({"printf", "%s|", "a b", "$HOME", "'\"", ";ls"}, {}, Soon());
  EXPECT_EQ(ran.output, "a b|$HOME|'\"|;ls|");
}

TEST(RunCommandTest, DeadlineAndStopEndTheProgram) {
  auto started = Steady::now();
  auto late = RunCommand({"sleep", "30"}, {}, Steady::now() + std::chrono::milliseconds(200));
  EXPECT_LT(Steady::now() - started, std::chrono::seconds(10));
  EXPECT_FALSE(late.exit_status);
  ASSERT_TRUE(late.error);
  EXPECT_EQ(late.error->Message(), "context deadline exceeded");

  std::stop_source source;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    source.request_stop();
  });
  auto stopped = RunCommand({"sleep", "30"}, source.get_token(), Soon());
  ASSERT_TRUE(stopped.error);
  EXPECT_EQ(stopped.error->Message(), "context canceled");
}

TEST(ShellQuoteTest, ShellReadsBackTheSameWord) {
  for (std::string_view word : {"plain-word_1.pem", "sql:/home/u/.pki/nssdb", "C,,", "with space",
                                "it's", "$HOME", "a\"b", "", "*", "back\\slash"}) {
    std::string quoted = ShellQuote(word);
    auto ran = RunCommand({"sh", "-c", "printf %s " + quoted}, {}, Soon());
    EXPECT_EQ(ran.output, word) << quoted;
  }
  EXPECT_EQ(ShellQuote("C,,"), "C,,");
  EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
}

}  // namespace
}  // namespace dravo::truststore
