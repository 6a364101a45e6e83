#pragma once

// The window shell: the application object of the desktop program, its main window with a web
// view on the bridge's page, the system dialogs, the opener of links and documents, and the one
// interface thread that all of these run on. Two kinds exist: a GTK window with a WebKit view
// when a display is available, and a headless shell that prints the page address and opens it
// in the system browser. Neither kind names GTK or WebKit in a header.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/error.h"
#include "platform/logging/logging.h"

namespace dravo::desktop {

struct Colour {
  std::uint8_t red = 255;
  std::uint8_t green = 255;
  std::uint8_t blue = 255;
  std::uint8_t alpha = 255;
};

struct WindowOptions {
  std::string title;
  // The page to show: an absolute address (the bridge's URL(), with its token).
  std::string url;
  int width = 1024;
  int height = 768;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
  bool centred = true;
  // Painted until the page paints.
  Colour background;
  bool devtools = false;
  bool file_drop = false;
  // The window follows the page's title when the page sets one.
  bool follow_page_title = true;
};

// The main window. Its methods are called on the interface thread (use Post or Invoke from
// other threads). Closing it quits the application.
class Window {
 public:
  virtual ~Window() = default;
  virtual void SetTitle(std::string_view title) = 0;
  // Restores the window when minimised, shows it and gives it the focus; the headless shell
  // opens the page in the browser again.
  virtual void Present() = 0;
  // Told true when the window gains the focus and false when it loses it; one listener, called
  // on the interface thread. The headless shell never calls it.
  virtual void OnFocus(std::function<void(bool active)> listener) = 0;
};

// What the save dialog is asked. The headless shell has no dialogs.
struct SaveDialog {
  std::string message;    // shown where the dialog kind can show it
  std::string file_name;  // proposed
  bool create_folders = true;
};

struct OpenDialog {
  std::string title;         // empty: the dialog's default
  std::string button;        // text of the accept button; empty: the default
  std::string start;         // folder to open in; empty: the dialog's default
  bool directories = false;  // choose folders only, otherwise files only
  bool create_folders = false;
  bool resolve_links = false;
};

// System dialogs, callable from any thread: they run on the interface thread and the caller
// waits for the answer. A cancelled dialog is an empty path and no error.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual l10n::Result<std::string> Save(const SaveDialog& dialog) = 0;
  virtual l10n::Result<std::string> Open(const OpenDialog& dialog) = 0;
};

// Hands an address or a document path to the system's default handler, from any thread,
// without waiting for the handler.
class BrowserOpener {
 public:
  virtual ~BrowserOpener() = default;
  virtual l10n::Result<void> Open(std::string_view target) = 0;
};

// An item of the application's menu bar. The program builds the whole menu as values and
// installs it; the shell makes the native menu from it, anew on every installation.
struct MenuItem {
  enum class Kind { kAction, kSeparator, kSubmenu, kStandard };
  // The shell's own items: the editing commands act on the web view's focused text (its own
  // keys do the same, so their shortcuts are only shown), the window items on the main window.
  enum class Role {
    kNone,
    kEditMenu,
    kWindowMenu,
    kUndo,
    kRedo,
    kCut,
    kCopy,
    kPaste,
    kDelete,
    kSelectAll,
    kFullScreen,
    kMinimise,
    kZoom,
  };
  Kind kind = Kind::kAction;
  Role role = Role::kNone;
  std::string label;
  // "CmdOrCtrl+T", "CmdOrCtrl+Shift+N", "F11"; empty for none.
  std::string accelerator;
  bool disabled = false;
  // Called on the interface thread when the item is chosen.
  std::function<void()> click;
  std::vector<MenuItem> items;  // of a submenu
};

// A named event to the front end: `data` are JSON texts (none, one value, or several for a
// list). The desktop program passes the bridge's Emit.
using EventEmitter =
    std::function<void(std::string_view name, const std::vector<std::string>& data)>;

// The dialogs failed to start: the error the headless shell answers with.
extern const l10n::Error kDialogFailed;

class Application {
 public:
  virtual ~Application() = default;

  // True for the GTK window, false for the headless shell.
  virtual bool Graphical() const = 0;

  // Creates the main window; on the interface thread (the thread that made the application),
  // once. The headless shell prints the address (a line "Varnholt Dravo: <url>") on standard
  // output and opens it in the system browser.
  virtual l10n::Result<Window*> CreateMainWindow(const WindowOptions& options) = 0;
  // The main window, or nullptr before it exists; on the interface thread.
  virtual Window* MainWindow() = 0;

  // Installs the menu bar of the main window (the top-level items are submenus), replacing the
  // earlier one; on the interface thread. A menu given before the window exists is installed
  // with it. The headless shell has no menu.
  virtual void SetMenu(std::vector<MenuItem> menu) = 0;

  virtual std::shared_ptr<Dialogs> GetDialogs() = 0;
  virtual std::shared_ptr<BrowserOpener> GetBrowserOpener() = 0;

  // Queues work onto the interface thread without waiting, from any thread. Work queued before
  // Run starts waits for it; work still queued when the loop ends is dropped.
  virtual void Post(std::function<void()> work) = 0;
  // Runs the work on the interface thread and waits for it (at once when called there). False
  // when the loop ended before the work could run.
  virtual bool Invoke(std::function<void()> work) = 0;

  // Ends the loop, from any thread. SIGINT and SIGTERM during Run do the same.
  virtual void Quit() = 0;
  // Runs the loop on the thread that made the application until Quit or the main window
  // closes; then runs the shutdown hook and returns.
  virtual l10n::Result<void> Run() = 0;
};

struct ShellOptions {
  std::string name = "Varnholt Dravo";
  std::string description;
  // The shell's own messages, from warning level up.
  logging::Logger logger;
  // Called on the interface thread after the loop ended, before Run returns.
  std::function<void()> on_shutdown;
  enum class Kind { kAuto, kGraphical, kHeadless };
  // kAuto: the GTK window when built (its module loads), DISPLAY or
  // WAYLAND_DISPLAY is set and GTK starts; otherwise headless. kGraphical fails when the window
  // cannot start. Without a display the module is never loaded.
  Kind kind = Kind::kAuto;
  // Headless: open the page in the system browser ("xdg-open"); a missing opener is logged.
  bool open_browser = true;
  // Quit on SIGINT and SIGTERM while Run runs.
  bool handle_signals = true;
  // When set (the fd() of a SignalPipe that outlives Run), the shell watches it in place of
  // catching the signals itself, so that one caught before Run is taken once the loop runs.
  int signal_fd = -1;
  // Where the web view keeps its local storage and its cache; empty: WebKit's defaults. The
  // page's local storage belongs to its origin, port included.
  std::string web_data_folder;
  std::string web_cache_folder;
};

// Catches SIGINT and SIGTERM while it lives and makes them readable on fd(), one byte per
// signal; the previous handlers come back when it goes. One at a time per process.
class SignalPipe {
 public:
  static l10n::Result<std::unique_ptr<SignalPipe>> Start();
  ~SignalPipe();
  int fd() const { return read_fd_; }

 private:
  SignalPipe(int read_fd, int write_fd) : read_fd_(read_fd), write_fd_(write_fd) {}
  int read_fd_;
  int write_fd_;
};

// Whether the GTK window was built with this program (as the module it carries).
bool GraphicalShellBuilt();

// Makes the application on the calling thread, which becomes the interface thread.
l10n::Result<std::unique_ptr<Application>> MakeWindowShell(ShellOptions options);

}  // namespace dravo::desktop
