/*
 * Checks that a lock belongs to one open of the file: a second open is refused in the same process
 * and across processes until the holder lets go. Each test opens the same path in a temporary
 * directory through OpenLock. The second test forks a holder and uses two pipes to fix the order
 * of events.
 */
#include "platform/filelock/filelock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace dravo::filelock {
namespace {

namespace fs = std::filesystem;

// Each call opens the file anew, which gives each File a separate flock owner even on the same
// path.
safefs::File OpenLock(const fs::path& p) {
  return safefs::File(::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644), p);
}

class FilelockTest : public ::testing::Test {
 protected:
  dravo::testing::TempDir temp_{"dravo-lock"};
  void SetUp() override {
    dir_ = temp_.path();
    path_ = dir_ / "workspace.lock";
  }
  fs::path dir_, path_;
};

TEST_F(FilelockTest, SecondHandleOfTheSameProcessIsRefused) {
  safefs::File first = OpenLock(path_);
  safefs::File second = OpenLock(path_);
  ASSERT_TRUE(TryLock(first).has_value());
  auto busy = TryLock(second);
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(busy.error(), kBusy);
  EXPECT_EQ(busy.error().Message(), "lock is busy");
  Unlock(first);
  EXPECT_TRUE(TryLock(second).has_value());
  // Closing without Unlock must release the lock too, or the next TryLock would be refused.
  second.Close();
  EXPECT_TRUE(TryLock(first).has_value());
}

TEST_F(FilelockTest, AnotherProcessIsRefusedUntilTheHolderEnds) {
  // The child writes to ready once it has tried the lock, and waits on release so that it keeps
  // the lock while the parent tests.
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    safefs::File f = OpenLock(path_);
    char c = TryLock(f).has_value() ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    // _exit skips the exit handlers and destructors copied from the test runner by fork.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  // Opened after the fork, so the child holds no copy of this descriptor.
  safefs::File mine = OpenLock(path_);
  auto busy = TryLock(mine);
  ASSERT_FALSE(busy.has_value());
  EXPECT_TRUE(busy.error().Is(kBusy));
  (void)!write(release[1], "x", 1);
  int status = 0;
  // Once the child has been reaped its descriptors are closed, so the lock is free without a race.
  waitpid(child, &status, 0);
  EXPECT_TRUE(TryLock(mine).has_value());
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

}  // namespace
}  // namespace dravo::filelock
