// Without a display: the page opens in the system browser, and the loop only runs queued work
// until Quit or a signal.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "desktop/window/shells.h"
#include "desktop/window/signal_drain.h"
#include "desktop/window/task_queue.h"

namespace dravo::desktop {

namespace {

// Both requests fail at once with the shared kDialogFailed value, so callers can compare against
// it.
class HeadlessDialogs : public Dialogs {
 public:
  l10n::Result<std::string> Save(const SaveDialog&) override {
    return std::unexpected(kDialogFailed);
  }
  l10n::Result<std::string> Open(const OpenDialog&) override {
    return std::unexpected(kDialogFailed);
  }
};

class HeadlessWindow : public Window {
 public:
  HeadlessWindow(std::string url, std::shared_ptr<BrowserOpener> opener, bool open_browser,
                 logging::Logger logger)
      : url_(std::move(url)),
        opener_(std::move(opener)),
        open_browser_(open_browser),
        logger_(std::move(logger)) {}

  void SetTitle(std::string_view) override {}
  void Present() override { OpenPage(); }
  void OnFocus(std::function<void(bool)>) override {}

  void OpenPage() {
    if (!open_browser_) return;
    // A failure is only logged: CreateMainWindow has already printed the address, so it can be
    // opened by hand.
    if (auto opened = opener_->Open(url_); !opened) {
      logger_.Warn("couldn't open the browser", {{"error", opened.error()}});
    }
  }

 private:
  std::string url_;
  std::shared_ptr<BrowserOpener> opener_;
  bool open_browser_;
  logging::Logger logger_;
};

class HeadlessShell : public Application {
 public:
  // Construct on the thread that will call Run: the queue records the constructing thread as its
  // interface thread, and Invoke runs work directly there.
  explicit HeadlessShell(ShellOptions options)
      : options_(std::move(options)),
        wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        queue_([this] { Wake(); }),
        dialogs_(std::make_shared<HeadlessDialogs>()),
        opener_(std::make_shared<XdgOpener>()) {}
  ~HeadlessShell() override {
    // Closed before the descriptor: a Post from here on returns false without reaching Wake, so it
    // can't write to a closed descriptor number.
    queue_.Close();
    if (wake_fd_ >= 0) ::close(wake_fd_);
  }

  bool Graphical() const override { return false; }

  l10n::Result<Window*> CreateMainWindow(const WindowOptions& options) override {
    if (window_) return std::unexpected(l10n::Error::Plain("the main window exists already"));
    window_ = std::make_unique<HeadlessWindow>(options.url, opener_, options_.open_browser,
                                               options_.logger);
    std::printf("%s: %s\n", options_.name.c_str(), options.url.c_str());
    // Flushed because stdout is block-buffered when piped, and the address could then stay unseen
    // while Run waits.
    std::fflush(stdout);
    window_->OpenPage();
    return window_.get();
  }
  Window* MainWindow() override { return window_.get(); }
  void SetMenu(std::vector<MenuItem>) override {}  // no window, no menu
  std::shared_ptr<Dialogs> GetDialogs() override { return dialogs_; }
  std::shared_ptr<BrowserOpener> GetBrowserOpener() override { return opener_; }
  void Post(std::function<void()> work) override { queue_.Post(std::move(work)); }
  bool Invoke(std::function<void()> work) override { return queue_.Invoke(std::move(work)); }

  // Only an atomic store and a write(2): safe from a signal handler too.
  void Quit() override {
    quit_.store(true);
    Wake();
  }

  l10n::Result<void> Run() override {
    if (wake_fd_ < 0) return std::unexpected(l10n::Error::Os("eventfd", "", EMFILE));
    std::unique_ptr<SignalPipe> signals;
    // A descriptor given in the options wins: no SignalPipe is started then, even with
    // handle_signals set. With neither, poll watches wake_fd_ alone.
    int signal_fd = options_.signal_fd;
    if (signal_fd < 0 && options_.handle_signals) {
      auto started = SignalPipe::Start();
      if (!started) return std::unexpected(started.error());
      signals = std::move(*started);
      signal_fd = signals->fd();
    }
    while (!quit_.load()) {
      pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {signal_fd, POLLIN, 0}};
      int ready = ::poll(fds, signal_fd >= 0 ? 2 : 1, -1);
      if (ready < 0) {
        // A handler that interrupted the wait may have called Quit, so quit_ is tested again.
        if (errno == EINTR) continue;
        return std::unexpected(l10n::Error::Os("poll", "", errno));
      }
      if ((fds[0].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        // One read resets the counter to zero, so three wakes cost one pass. It must come before
        // RunPending: work posted after the read raises the counter again and ends the next poll,
        // while the reverse order could swallow that wake and leave the work waiting.
        [[maybe_unused]] auto got = ::read(wake_fd_, &count, sizeof count);
      }
      if (signal_fd >= 0 && (fds[1].revents & POLLIN) != 0 && DrainSignals(signal_fd)) {
        quit_.store(true);
      }
      queue_.RunPending();
    }
    queue_.Close();
    // If Run started the pipe, this restores the earlier SIGINT and SIGTERM actions, so they apply
    // again while on_shutdown runs.
    signals.reset();
    if (options_.on_shutdown) options_.on_shutdown();
    return {};
  }

 private:
  void Wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_fd_, &one, sizeof one);
  }

  ShellOptions options_;
  int wake_fd_;
  std::atomic<bool> quit_{false};
  TaskQueue queue_;
  std::shared_ptr<Dialogs> dialogs_;
  std::shared_ptr<BrowserOpener> opener_;
  std::unique_ptr<HeadlessWindow> window_;
};

}  // namespace

std::unique_ptr<Application> MakeHeadlessShell(ShellOptions options) {
  return std::make_unique<HeadlessShell>(std::move(options));
}

}  // namespace dravo::desktop
