#include "platform/reveal/launch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/process/spawn.h"

namespace dravo::reveal {

namespace {

// One thread per started child waits for it to end. Threads that finished are joined the next
// time a child starts; at exit the rest are woken and joined without waiting for their children.
class Reaper {
 public:
  Reaper() : stop_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Reaper() {
    std::list<Task> tasks;
    {
      std::lock_guard lock(mu_);
      closing_ = true;
      tasks.swap(tasks_);
    }
    if (stop_fd_ >= 0) {
      std::uint64_t one = 1;
      [[maybe_unused]] auto written = ::write(stop_fd_, &one, sizeof one);
    }
    for (auto& task : tasks) task.thread.request_stop();
    tasks.clear();  // joins
    if (stop_fd_ >= 0) ::close(stop_fd_);
  }

  void Watch(pid_t pid, std::function<void(int)> done) {
    std::lock_guard lock(mu_);
    if (closing_) return;  // the process is ending: the system collects the child
    tasks_.remove_if([](const Task& task) { return task.finished->load(); });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    tasks_.push_back(Task{
        finished, std::jthread([this, pid, done = std::move(done), finished](std::stop_token stop) {
          int status = Wait(pid, stop);
          if (done && status != kStopped) done(status);
          finished->store(true);
        })});
  }

 private:
  static constexpr int kStopped = -2;

  struct Task {
    std::shared_ptr<std::atomic<bool>> finished;
    std::jthread thread;
  };

  static int Collect(pid_t pid) {
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got != pid) return got == 0 ? kStopped : -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  int Wait(pid_t pid, const std::stop_token& stop) {
    // The system call itself: this C library's header lacks C linkage for C++.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    while (!stop.stop_requested()) {
      if (pidfd >= 0) {
        pollfd fds[2] = {{pidfd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (fds[1].revents & POLLIN) != 0) break;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      } else {
        // Without process descriptors: look every tenth of a second.
        pollfd fd{stop_fd_, POLLIN, 0};
        if (::poll(&fd, 1, 100) > 0) break;
      }
      int status = Collect(pid);
      if (status != kStopped || pidfd >= 0) {
        if (pidfd >= 0) ::close(pidfd);
        return status;
      }
    }
    if (pidfd >= 0) ::close(pidfd);
    return kStopped;
  }

  int stop_fd_;
  std::mutex mu_;
  bool closing_ = false;
  std::list<Task> tasks_;
};

Reaper& TheReaper() {
  static Reaper reaper;
  return reaper;
}

}  // namespace

l10n::Result<void> Launch(const std::vector<std::string>& argv, std::function<void(int)> done) {
  Reaper& reaper = TheReaper();  // made before the first child, so it outlives every watch
  auto pid = process::Spawn(argv, process::kDiscard, process::kInherit);
  if (!pid) return std::unexpected(pid.error());
  reaper.Watch(*pid, std::move(done));
  return {};
}

l10n::Result<void> Launch(const std::vector<std::string>& argv) { return Launch(argv, nullptr); }

}  // namespace dravo::reveal
