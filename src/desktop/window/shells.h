#pragma once

// The two kinds of window shell and what they share (internal).

#include <memory>
#include <optional>
#include <string_view>

#include "desktop/window/window_shell.h"

namespace dravo::desktop {

// Opens addresses and documents with "xdg-open".
class XdgOpener : public BrowserOpener {
 public:
  l10n::Result<void> Open(std::string_view target) override;
};

// Catches SIGINT and SIGTERM while it lives and makes them readable on fd(), one byte per
// signal; the previous handlers come back when it goes. One at a time per process.
class SignalPipe {
 public:
  static l10n::Result<std::unique_ptr<SignalPipe>> Start();
  ~SignalPipe();
  int fd() const { return read_fd_; }
  // Reads what is pending; true when a signal arrived.
  bool Drain();

 private:
  SignalPipe(int read_fd, int write_fd) : read_fd_(read_fd), write_fd_(write_fd) {}
  int read_fd_;
  int write_fd_;
};

std::unique_ptr<Application> MakeHeadlessShell(ShellOptions options);

// Empty when the window cannot start here (no display, GTK refuses, or not built in); the
// reason is in `why`.
std::unique_ptr<Application> MakeGtkShell(ShellOptions& options, std::string& why);

}  // namespace dravo::desktop
