#pragma once

// The application menu. Its items do not act themselves: each sends a Command to the front end,
// which carries it out; the shell's standard editing and window items act on the window. Labels
// come from the message catalogue in the current language; the workspace-bound items are
// enabled only while a workspace is open; "Open recent" lists up to ten recent workspaces.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/command.h"
#include "app/runtime.h"
#include "desktop/window/window_shell.h"

namespace dravo::desktop {

class AppMenu {
 public:
  struct Deps {
    // The open workspace's folder, if any.
    std::function<std::optional<std::string>()> current;
    std::function<std::vector<app::RecentWorkspace>()> recent;
    // Emits the command; from any thread.
    std::function<void(const app::Command&)> send;
    // Hands a rebuilt or refreshed menu to the shell.
    std::function<void(std::vector<MenuItem>)> install;
  };

  explicit AppMenu(Deps deps) : deps_(std::move(deps)) {}

  // Builds the whole menu in the current language, keeps it as the latest and returns it; the
  // caller installs it.
  std::vector<MenuItem> Build();
  // Fills the latest menu again and installs it; nothing before the first build.
  void Refresh();
  // Build and install: after a change of language.
  void Rebuild();

 private:
  void FillLocked();
  MenuItem Action(const char* key, std::string accelerator, app::Command command) const;

  Deps deps_;
  std::mutex mu_;
  std::vector<MenuItem> root_;
};

}  // namespace dravo::desktop
