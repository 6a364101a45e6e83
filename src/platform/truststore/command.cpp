#include "platform/truststore/command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/quote.h"
#include "platform/process/spawn.h"

namespace dravo::truststore {

namespace {

using Steady = std::chrono::steady_clock;
constexpr std::size_t kOutputLimit = 1 << 20;

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv, std::stop_token stop,
                         Steady::time_point deadline) {
  CommandResult result;
  if (argv.empty()) {
    result.error = l10n::Error::Plain("exec: no command");
    return result;
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    result.error = l10n::Error::Os("pipe", "", errno);
    return result;
  }
  auto spawned = process::Spawn(argv, pipe_fds[1], pipe_fds[1]);
  ::close(pipe_fds[1]);
  if (!spawned) {
    ::close(pipe_fds[0]);
    result.error = spawned.error();
    return result;
  }
  const pid_t pid = *spawned;

  std::optional<l10n::Error> stopped;
  bool open = true;
  while (open) {
    if (!stopped) {
      if (stop.stop_requested()) {
        stopped = l10n::Error::Plain("context canceled");
      } else if (Steady::now() >= deadline) {
        stopped = l10n::Error::Plain("context deadline exceeded");
      }
      if (stopped) ::kill(pid, SIGKILL);
    }
    pollfd pfd{pipe_fds[0], POLLIN, 0};
    int ready = ::poll(&pfd, 1, 50);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char buffer[4096];
    ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      open = false;
    } else if (result.output.size() < kOutputLimit) {
      result.output.append(buffer, std::min<std::size_t>(got, kOutputLimit - result.output.size()));
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (stopped) {
    result.error = *stopped;
  } else if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
    if (*result.exit_status != 0) {
      result.error = l10n::Error::Plain("exit status " + std::to_string(*result.exit_status));
    }
  } else if (WIFSIGNALED(status)) {
    result.error = l10n::Error::Plain(std::string("signal: ") + ::strsignal(WTERMSIG(status)));
  }
  return result;
}

std::string ShellQuote(std::string_view argument) {
  bool plain = !argument.empty();
  for (char c : argument) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::strchr("@%+=:,./-_", c) != nullptr;
    if (!safe || c == '\0') plain = false;
  }
  if (plain) return std::string(argument);
  return base::SingleQuoted(argument);
}

}  // namespace dravo::truststore
