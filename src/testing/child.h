#pragma once

// A program a test starts: in a process group of its own, holding none of the test's
// descriptors but the standard streams it is given. Its end waits for its exit and then kills
// whatever is left of its group, so that nothing it started (a server's workers) outlives the
// test.

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/spawn.h"
#include "testing/deadline.h"

namespace dravo::testing {

class Child {
 public:
  // Starts argv[0], looked up on PATH; `options.own_group` is always set.
  explicit Child(const std::vector<std::string>& argv, process::SpawnOptions options = {});
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Stops it.
  ~Child();

  bool started() const { return pid_ > 0; }
  // Why it did not start, when it did not.
  const std::string& error() const { return error_; }
  // Whether it has ended, without waiting.
  bool Ended();
  // Waits at most `limit` for it to end on its own: its wait status, or nothing while it runs.
  std::optional<int> Wait(std::chrono::milliseconds limit = kStateDeadline);
  // Sends `signal` to its group and waits for it to end, killing the group when that takes
  // longer than `limit`: its wait status.
  int Stop(int signal = SIGTERM, std::chrono::milliseconds limit = kStateDeadline);

 private:
  // After the program's exit: kills what is left of its group, then reaps the program. Until
  // it is reaped the group's number cannot name another group.
  int Reap();

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string error_;
};

// The exit status of a wait status, or -1 when the program did not exit on its own.
int ExitStatus(int wait_status);

}  // namespace dravo::testing
