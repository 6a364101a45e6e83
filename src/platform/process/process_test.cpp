#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace dravo::process {
namespace {

using namespace std::chrono_literals;

// A child that sleeps for `ms` milliseconds and then exits.
pid_t Child(int ms) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::usleep(static_cast<useconds_t>(ms) * 1000);
    ::_exit(0);
  }
  return pid;
}

TEST(WaitForExit, NoProcessToWaitFor) {
  pid_t gone = Child(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  for (int pid : {0, -1, -42, static_cast<int>(gone)}) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitForExit(pid, 5s)) << pid;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << pid;
  }
}

TEST(WaitForExit, ReturnsWhenTheProcessEnds) {
  pid_t quick = Child(150);
  auto start = std::chrono::steady_clock::now();
  // Not reaped: a process that ended counts as ended while it lingers as a zombie.
  EXPECT_TRUE(WaitForExit(quick, 10s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ::waitpid(quick, nullptr, 0);
}

TEST(WaitForExit, GivesUpAfterTheTimeout) {
  pid_t stays = Child(30'000);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitForExit(stays, 200ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  ::kill(stays, SIGKILL);
  ::waitpid(stays, nullptr, 0);
}

}  // namespace
}  // namespace dravo::process
