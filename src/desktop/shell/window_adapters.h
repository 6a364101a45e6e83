#pragma once

// The front-end services' ways to the window shell. The adapters exist before the shell does:
// the services are built with them, and the program attaches them once the application object
// exists. Until then events are dropped and dialogs and openers answer that they are
// unavailable; Reveal needs no shell.

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/shell.h"
#include "desktop/shell/browser_files.h"
#include "desktop/window/window_shell.h"

namespace dravo::desktop {

class WindowBroadcaster : public api::Broadcaster {
 public:
  // `listening` tells whether a page is there to receive events; none: always.
  void Attach(EventEmitter emitter, std::function<bool()> listening = {});
  void Emit(std::string_view name, std::vector<std::string> data = {}) override;
  bool Listening() const override;

 private:
  mutable std::shared_mutex mu_;
  EventEmitter emitter_;
  std::function<bool()> listening_;
};

class WindowFileSaver : public api::FileSaver {
 public:
  // `browser`: without a window, saves become the page's downloads.
  void Attach(std::shared_ptr<Dialogs> dialogs, std::shared_ptr<BrowserFiles> browser = nullptr);
  l10n::Result<std::string> Choose(std::string_view title, std::string_view file_name) override;
  // The file is created read-write for everyone as the umask allows, an existing one truncated.
  l10n::Result<std::string> Save(std::string_view title, std::string_view file_name,
                                 const WriteFunction& write) override;

 private:
  std::shared_ptr<Dialogs> Attached();

  std::shared_mutex mu_;
  std::shared_ptr<Dialogs> dialogs_;
  std::shared_ptr<BrowserFiles> browser_;
};

class WindowShell : public api::Shell {
 public:
  // `windowed`: the application shows a window (a headless one has no dialogs that work).
  // `browser`: without a window, files are chosen in the page.
  void Attach(std::shared_ptr<Dialogs> dialogs, std::shared_ptr<BrowserOpener> opener,
              bool windowed = true, std::shared_ptr<BrowserFiles> browser = nullptr);
  l10n::Result<std::string> ChooseDirectory(const api::DirectoryRequest& request) override;
  l10n::Result<std::string> ChooseFile(const api::FileRequest& request) override;
  l10n::Result<void> OpenFile(std::string_view path) override;
  l10n::Result<void> OpenURL(std::string_view address) override;
  l10n::Result<void> Reveal(std::string_view path) override;
  bool Windowed() const override;

 private:
  mutable std::shared_mutex mu_;
  std::shared_ptr<Dialogs> dialogs_;
  std::shared_ptr<BrowserOpener> opener_;
  std::shared_ptr<BrowserFiles> browser_;
  bool windowed_ = false;
};

}  // namespace dravo::desktop
