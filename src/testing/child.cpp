#include "testing/child.h"

#include <sys/wait.h>

#include <cerrno>

#include "platform/process/process.h"

namespace dravo::testing {

Child::Child(const std::vector<std::string>& argv, process::SpawnOptions options) {
  options.own_group = true;
  auto spawned = process::Spawn(argv, options);
  if (spawned) {
    pid_ = *spawned;
  } else {
    error_ = spawned.error().Message();
  }
}

Child::~Child() { Stop(); }

bool Child::Ended() { return status_ || Wait(std::chrono::milliseconds(0)); }

std::optional<int> Child::Wait(std::chrono::milliseconds limit) {
  if (status_ || pid_ <= 0) return status_;
  if (!process::WaitForExit(pid_, limit)) return std::nullopt;
  return Reap();
}

int Child::Stop(int signal, std::chrono::milliseconds limit) {
  if (status_ || pid_ <= 0) return status_.value_or(-1);
  ::kill(-pid_, signal);
  if (auto ended = Wait(limit)) return *ended;
  ::kill(-pid_, SIGKILL);
  return Reap();
}

int Child::Reap() {
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  status_ = status;
  return status;
}

int ExitStatus(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

}  // namespace dravo::testing
