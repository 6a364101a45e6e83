/*
 * Chooses the program's shell and turns SIGINT and SIGTERM into bytes on a pipe that an event loop
 * can poll. Start publishes the write end in a process-wide atomic and then installs OnSignal,
 * which writes to it; the SignalPipe destructor puts the earlier actions back first.
 * MakeWindowShell tries the graphical shell unless headless is asked for, and falls back to the
 * headless one unless graphical is required.
 */
#include "desktop/window/window_shell.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "desktop/window/shells.h"
#include "platform/reveal/launch.h"

namespace dravo::desktop {

const l10n::Error kDialogFailed = l10n::Error::Sentinel("core.desktop.window.error.no-dialogs");

l10n::Result<void> XdgOpener::Open(std::string_view target) {
  return reveal::Launch({"xdg-open", std::string(target)});
}

namespace {

std::atomic<int> signal_write_fd{-1};
struct sigaction previous_int;
struct sigaction previous_term;

void OnSignal(int signal_number) {
  // The handler can interrupt code between a failed call and its errno check, so errno must come
  // back unchanged.
  int saved = errno;
  int fd = signal_write_fd.load();
  if (fd >= 0) {
    char byte = static_cast<char>(signal_number);
    [[maybe_unused]] auto written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

l10n::Result<std::unique_ptr<SignalPipe>> SignalPipe::Start() {
  int fds[2];
  // Non-blocking at both ends: a full pipe can't stall the handler, and DrainSignals stops once
  // the pipe is empty.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return std::unexpected(l10n::Error::Os("pipe", "", errno));
  }
  int expected = -1;
  // Doubles as the claim to be the only watcher: -1 means free, so a second Start fails here
  // before touching the handlers.
  if (!signal_write_fd.compare_exchange_strong(expected, fds[1])) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::unexpected(l10n::Error::Plain("signals are already watched"));
  }
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &previous_int);
  ::sigaction(SIGTERM, &action, &previous_term);
  return std::unique_ptr<SignalPipe>(new SignalPipe(fds[0], fds[1]));
}

SignalPipe::~SignalPipe() {
  ::sigaction(SIGINT, &previous_int, nullptr);
  ::sigaction(SIGTERM, &previous_term, nullptr);
  signal_write_fd.store(-1);
  ::close(read_fd_);
  ::close(write_fd_);
}

l10n::Result<std::unique_ptr<Application>> MakeWindowShell(ShellOptions options) {
  if (options.kind == ShellOptions::Kind::kHeadless) return MakeHeadlessShell(std::move(options));
  std::string why;
  // Options are taken only on success, so they are still whole for the fallback below.
  if (auto shell = MakeGtkShell(options, why)) return shell;
  if (options.kind == ShellOptions::Kind::kGraphical) {
    return std::unexpected(
        l10n::Error::Wrap(l10n::Error::Plain(why), "core.desktop.window.error.start"));
  }
  // A display without a window is worth a warning: the module is missing or GTK failed.
  if (DisplayNamed()) {
    options.logger.Warn("no window, running headless", {{"reason", why}});
  } else {
    options.logger.Info("no window, running headless", {{"reason", why}});
  }
  return MakeHeadlessShell(std::move(options));
}

}  // namespace dravo::desktop
