/*
 * Connects the front-end service interfaces to whatever shell is attached at the time of a call.
 * The adapters keep the attached functions and pointers under a shared mutex; a call copies what
 * it needs under the lock and works with the copy after letting go. So a dialog that stays open
 * for minutes does not hold up Attach, and the copied pointer keeps its target alive if Attach
 * replaces it meanwhile. Where browser files are attached, saving and file picking go to them
 * before any dialog. Failures below are wrapped with a message key naming the step that failed.
 */
#include "desktop/shell/window_adapters.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/reveal/reveal.h"
#include "platform/safefs/safefs.h"

namespace dravo::desktop {

void WindowBroadcaster::Attach(EventEmitter emitter, std::function<bool()> listening) {
  std::unique_lock lock(mu_);
  emitter_ = std::move(emitter);
  listening_ = std::move(listening);
}

// False without an emitter, whatever the predicate would say. With an emitter, a missing predicate
// counts as listening. The predicate runs after the lock is released, as it is foreign code that
// may take locks of its own.
bool WindowBroadcaster::Listening() const {
  std::function<bool()> listening;
  {
    std::shared_lock lock(mu_);
    if (!emitter_) return false;
    listening = listening_;
  }
  return !listening || listening();
}

// An event with no emitter attached is dropped, not queued. The emitter runs unlocked: one that
// called Attach under the shared lock would wait for itself.
void WindowBroadcaster::Emit(std::string_view name, std::vector<std::string> data) {
  EventEmitter emitter;
  {
    std::shared_lock lock(mu_);
    emitter = emitter_;
  }
  if (emitter) emitter(name, data);
}

void WindowFileSaver::Attach(std::shared_ptr<Dialogs> dialogs,
                             std::shared_ptr<BrowserFiles> browser) {
  std::unique_lock lock(mu_);
  dialogs_ = std::move(dialogs);
  browser_ = std::move(browser);
}

std::shared_ptr<Dialogs> WindowFileSaver::Attached() {
  std::shared_lock lock(mu_);
  return dialogs_;
}

// Tries the browser files first, then the dialogs, and answers unavailable when neither is
// attached. The title is used by the dialog alone.
l10n::Result<std::string> WindowFileSaver::Choose(std::string_view title,
                                                  std::string_view file_name) {
  std::shared_ptr<BrowserFiles> browser;
  {
    std::shared_lock lock(mu_);
    browser = browser_;
  }
  if (browser) return browser->Choose(file_name);
  auto dialogs = Attached();
  if (!dialogs) return std::unexpected(api::kSaverUnavailable);
  auto chosen = dialogs->Save(SaveDialog{
      .message = std::string(title), .file_name = std::string(file_name), .create_folders = true});
  if (!chosen) {
    // Without a window there is no dialog to show, as before the shell was attached.
    if (chosen.error().Is(kDialogFailed)) return std::unexpected(api::kSaverUnavailable);
    return std::unexpected(l10n::Error::Wrap(chosen.error(), "api.file-saver.error.open-dialog"));
  }
  // The dialogs report a cancel as an empty path. Here it becomes an error, so a caller holding a
  // path can open it; the pickers of WindowShell hand the empty path on instead.
  if (chosen->empty()) return std::unexpected(api::kSaveCanceled);
  return chosen;
}

namespace {

// Lets the write callback append bytes without reaching the file's Close. It borrows the file, so
// it must not be kept beyond the callback.
class OpenFileWriter : public api::FileWriter {
 public:
  explicit OpenFileWriter(safefs::File& file) : file_(file) {}
  l10n::Result<void> Write(std::string_view bytes) override { return file_.Write(bytes); }

 private:
  safefs::File& file_;
};

}  // namespace

l10n::Result<std::string> WindowFileSaver::Save(std::string_view title, std::string_view file_name,
                                                const WriteFunction& write) {
  std::shared_ptr<BrowserFiles> browser;
  {
    std::shared_lock lock(mu_);
    browser = browser_;
  }
  if (browser) return browser->Save(file_name, write);
  auto path = Choose(title, file_name);
  // The error from Choose already carries its meaning (canceled, unavailable or wrapped), so it
  // goes back unwrapped.
  if (!path) return path;
  // O_TRUNC empties an existing file here, before the callback has produced a byte.
  int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return std::unexpected(
        l10n::Error::Wrap(l10n::Error::Os("open", *path, errno), "api.file-saver.error.create"));
  }
  safefs::File file(fd, *path);
  OpenFileWriter writer(file);
  // A failed callback closes and removes the partial file. The callback's own error is the one
  // reported; the result of closing is ignored.
  if (auto written = write(writer); !written) {
    [[maybe_unused]] auto closed = file.Close();
    ::unlink(path->c_str());
    return std::unexpected(l10n::Error::Wrap(written.error(), "api.file-saver.error.write"));
  }
  // Some write errors surface only on closing, so a failed Close turns the save into a write
  // error.
  if (auto closed = file.Close(); !closed) {
    return std::unexpected(l10n::Error::Wrap(closed.error(), "api.file-saver.error.write"));
  }
  return path;
}

void WindowShell::Attach(std::shared_ptr<Dialogs> dialogs, std::shared_ptr<BrowserOpener> opener,
                         bool windowed, std::shared_ptr<BrowserFiles> browser) {
  std::unique_lock lock(mu_);
  dialogs_ = std::move(dialogs);
  opener_ = std::move(opener);
  browser_ = std::move(browser);
  windowed_ = windowed;
}

bool WindowShell::Windowed() const {
  std::shared_lock lock(mu_);
  return windowed_;
}

// Asks the dialogs only; attached browser files play no part in choosing a folder. A cancel comes
// back as a successful empty path.
l10n::Result<std::string> WindowShell::ChooseDirectory(const api::DirectoryRequest& request) {
  std::shared_ptr<Dialogs> dialogs;
  {
    std::shared_lock lock(mu_);
    dialogs = dialogs_;
  }
  if (!dialogs) return std::unexpected(api::kShellUnavailable);
  auto chosen = dialogs->Open(OpenDialog{.title = request.title,
                                         .button = request.button,
                                         .start = request.start,
                                         .directories = true,
                                         .create_folders = true,
                                         .resolve_links = false});
  if (!chosen) {
    return std::unexpected(l10n::Error::Wrap(chosen.error(), "api.shell.error.choose-folder"));
  }
  return chosen;
}

l10n::Result<std::string> WindowShell::ChooseFile(const api::FileRequest& request) {
  std::shared_ptr<Dialogs> dialogs;
  std::shared_ptr<BrowserFiles> browser;
  {
    // Both pointers are read under one lock, so they come from the same Attach.
    std::shared_lock lock(mu_);
    dialogs = dialogs_;
    browser = browser_;
  }
  if (browser) return browser->ChooseFile(request);
  if (!dialogs) return std::unexpected(api::kShellUnavailable);
  auto chosen = dialogs->Open(OpenDialog{.title = request.title,
                                         .button = request.button,
                                         .start = {},
                                         .directories = false,
                                         .create_folders = true,
                                         .resolve_links = false});
  if (!chosen) {
    return std::unexpected(l10n::Error::Wrap(chosen.error(), "api.shell.error.choose-file"));
  }
  return chosen;
}

namespace {

// Shared by OpenFile and OpenURL, which differ only in the message key put around the opener's
// failure. A null opener means nothing is attached yet.
l10n::Result<void> OpenWith(const std::shared_ptr<BrowserOpener>& opener, std::string_view text,
                            std::string_view failure_key) {
  if (!opener) return std::unexpected(api::kShellUnavailable);
  if (auto opened = opener->Open(text); !opened) {
    return std::unexpected(l10n::Error::Wrap(opened.error(), std::string(failure_key)));
  }
  return {};
}

}  // namespace

l10n::Result<void> WindowShell::OpenFile(std::string_view path) {
  std::shared_ptr<BrowserOpener> opener;
  {
    std::shared_lock lock(mu_);
    opener = opener_;
  }
  return OpenWith(opener, path, "api.shell.error.open-file");
}

l10n::Result<void> WindowShell::OpenURL(std::string_view address) {
  std::shared_ptr<BrowserOpener> opener;
  {
    std::shared_lock lock(mu_);
    opener = opener_;
  }
  return OpenWith(opener, address, "api.shell.error.open-link");
}

l10n::Result<void> WindowShell::Reveal(std::string_view path) {
  return reveal::InFileManager(path);
}

}  // namespace dravo::desktop
