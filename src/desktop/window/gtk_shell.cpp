// The GTK window with a WebKit view, the window module's whole content. Everything here runs on
// the interface thread except Post, Invoke, Quit and the dialogs' entry points, which hand their
// work to it.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <type_traits>
#include <utility>

#include "desktop/window/signal_drain.h"
#include "desktop/window/task_queue.h"
#include "desktop/window/window_module.h"

namespace dravo::desktop {

namespace {

// The scheme, host and port of an absolute address: "http://127.0.0.1:8080".
std::string OriginOf(std::string_view url) {
  // An address without "://" has no origin to cut out and comes back whole, as "about:blank" does.
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  auto path = url.find_first_of("/?#", scheme + 3);
  return std::string(url.substr(0, path));
}

bool SameOrigin(std::string_view url, std::string_view origin) {
  if (url.size() < origin.size() || url.substr(0, origin.size()) != origin) return false;
  // The equal-length test comes first, which keeps the index of the others within the text.
  return url.size() == origin.size() || url[origin.size()] == '/' || url[origin.size()] == '?' ||
         url[origin.size()] == '#';
}

// "CmdOrCtrl+Shift+N" in GTK's accelerator syntax ("<Control><Shift>n"); empty for none.
std::string GtkAccelerator(std::string_view text) {
  std::string out;
  while (true) {
    const auto plus = text.find('+');
    // A plus sign in last place does not separate anything, so the loop stops and leaves the rest
    // as the key.
    if (plus == std::string_view::npos || plus + 1 == text.size()) break;
    std::string_view modifier = text.substr(0, plus);
    if (modifier == "CmdOrCtrl" || modifier == "Ctrl") {
      out += "<Control>";
    } else if (modifier == "Shift") {
      out += "<Shift>";
    } else if (modifier == "Alt") {
      out += "<Alt>";
    } else {
      // One unknown modifier voids the whole accelerator; MakeMenuItem then shows the item without
      // a key.
      return "";
    }
    text.remove_prefix(plus + 1);
  }
  if (text.empty()) return "";
  // GTK's key names are case-sensitive and spell this one with a capital S.
  if (text == "Backspace") {
    out += "BackSpace";
  } else if (text.size() == 1) {
    // Letters go in lower case because Shift is carried by its own modifier.
    out += static_cast<char>(g_ascii_tolower(text[0]));
  } else {
    out += text;
  }
  return out;
}

class GtkShell;

// Shows the file choosers for callers on any thread. The adapters hold it by shared pointer and
// may keep it longer than the shell lives, hence the plain back pointer that Detach clears.
class GtkDialogs : public Dialogs {
 public:
  GtkDialogs(GtkShell* shell, l10n::Error failed) : shell_(shell), failed_(std::move(failed)) {}
  l10n::Result<std::string> Save(const SaveDialog& dialog) override;
  l10n::Result<std::string> Open(const OpenDialog& dialog) override;
  // The shell goes: later calls fail.
  void Detach() {
    std::lock_guard lock(mu_);
    shell_ = nullptr;
  }

 private:
  l10n::Result<std::string> Run(GtkFileChooserAction action, const std::string& title,
                                const std::string& button, const std::string& start,
                                const std::string& name, bool create_folders);

  // Held by Run for as long as a dialog is open: it keeps `shell_` valid and lets one dialog run
  // at a time. Detach therefore waits for the open dialog to end.
  std::mutex mu_;
  GtkShell* shell_;
  l10n::Error failed_;
};

// Wraps the GTK window and its web view. The user can close the GTK window while this object lives
// on; OnDestroy then clears the widget pointers, which is why the methods test `window_` before
// use. It also owns the menu widgets' bindings, which point into the shell's menu model.
class GtkMainWindow : public Window {
 public:
  GtkMainWindow(GtkShell* shell, const WindowOptions& options);
  ~GtkMainWindow() override;

  void SetTitle(std::string_view title) override {
    if (window_) gtk_window_set_title(GTK_WINDOW(window_), std::string(title).c_str());
  }
  void Present() override {
    if (!window_) return;
    gtk_window_deiconify(GTK_WINDOW(window_));
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
  }
  void OnFocus(std::function<void(bool)> listener) override { focus_ = std::move(listener); }

  // Makes the native menu bar from `menu`, which must stay unchanged while it is installed.
  void InstallMenu(std::vector<MenuItem>& menu);

  // Null once the window is closed; a dialog then opens without a parent.
  GtkWindow* widget() const { return window_ ? GTK_WINDOW(window_) : nullptr; }
  // Destroying the widget runs OnDestroy, which clears `window_`, so a second call does nothing.
  void Destroy() {
    if (window_) gtk_widget_destroy(window_);
  }

 private:
  static void OnDestroy(GtkWidget*, gpointer self);
  static void OnActive(GObject*, GParamSpec*, gpointer self);
  static void OnTitle(GObject*, GParamSpec*, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static gboolean OnPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // no second window: links out go through the shell services
  }
  static void OnCrashed(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void OnMenuItem(GtkMenuItem*, gpointer binding);

  // What a menu widget's signal handler gets as its data. Neither pointer is owned.
  struct MenuBinding {
    GtkMainWindow* window;
    MenuItem* item;
  };
  GtkWidget* MakeMenuItem(MenuItem& item);
  void RunStandard(MenuItem::Role role);

  GtkShell* shell_;
  std::string origin_;
  bool follow_title_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::function<void(bool)> focus_;
  // The state last reported to the focus listener; OnActive compares with it to leave out repeats.
  bool active_ = false;
  bool fullscreen_ = false;
  GtkWidget* box_ = nullptr;
  GtkWidget* menubar_ = nullptr;
  GtkAccelGroup* accel_ = nullptr;
  // A deque, because the signal handlers keep the address of their binding: appending to a deque
  // leaves existing elements in place, while a vector would move them as it grows.
  std::deque<MenuBinding> bindings_;
};

// The application object: owns the web context, the main window, the menu model and the queue that
// brings work from other threads to the interface thread. A post leads to Wake, which adds an idle
// source; OnIdle then runs the pending work inside the GTK loop. Closing the window, a signal and
// Quit all end in QuitNow, which closes an open dialog and leaves the loop, and Run then tears the
// window down.
class GtkShell : public Application {
 public:
  GtkShell(ShellOptions options, const WindowHost& host)
      : options_(std::move(options)),
        host_(host),
        queue_([this] { Wake(); }),
        dialogs_(std::make_shared<GtkDialogs>(this, host.dialog_failed)) {
    g_set_application_name(options_.name.c_str());
    // A null folder makes WebKit use its default one; an empty string would be taken as a path.
    const char* data =
        options_.web_data_folder.empty() ? nullptr : options_.web_data_folder.c_str();
    const char* cache =
        options_.web_cache_folder.empty() ? nullptr : options_.web_cache_folder.c_str();
    WebKitWebsiteDataManager* storage = webkit_website_data_manager_new(
        "base-data-directory", data, "base-cache-directory", cache, nullptr);
    // The context takes its own reference to the storage, so ours is dropped right after. The
    // context is fully set up here, before a view can start a web process.
    context_ = webkit_web_context_new_with_website_data_manager(storage);
    g_object_unref(storage);
    // The web processes run confined (bubblewrap).
    webkit_web_context_set_sandbox_enabled(context_, TRUE);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  }
  ~GtkShell() override {
    queue_.Close();  // first: releases a dialog caller waiting for a loop that will not run
    // Detach needs the mutex that a running dialog call holds, so it can only follow the Close
    // above, which lets that call return.
    dialogs_->Detach();
    {
      std::lock_guard lock(wake_mu_);
      // From here on Wake adds no source, and the one still waiting is removed: OnIdle would
      // otherwise be called with a pointer to a destroyed shell.
      closed_ = true;
      if (idle_ != 0) g_source_remove(idle_);
      idle_ = 0;
    }
    // The window goes before the context that its view was made with.
    window_.reset();
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    g_object_unref(context_);
  }

  bool Graphical() const override { return true; }

  // Allows one window in the shell's lifetime up to the end of Run. Closing it does not make room
  // for another, since the wrapper stays. The shell keeps ownership of the returned window.
  l10n::Result<Window*> CreateMainWindow(const WindowOptions& options) override {
    if (window_) return std::unexpected(host_.plain_error("the main window exists already"));
    window_ = std::make_unique<GtkMainWindow>(this, options);
    // A menu set before there was a window has been waiting in `menu_`.
    if (!menu_.empty()) window_->InstallMenu(menu_);
    return window_.get();
  }
  Window* MainWindow() override { return window_.get(); }
  void SetMenu(std::vector<MenuItem> menu) override {
    // The old model stays alive until the new bar replaced the widgets that point into it.
    std::vector<MenuItem> old = std::exchange(menu_, std::move(menu));
    if (window_) window_->InstallMenu(menu_);
  }
  std::shared_ptr<Dialogs> GetDialogs() override { return dialogs_; }
  std::shared_ptr<BrowserOpener> GetBrowserOpener() override { return host_.opener; }
  void Post(std::function<void()> work) override { queue_.Post(std::move(work)); }
  bool Invoke(std::function<void()> work) override { return queue_.Invoke(std::move(work)); }

  void Quit() override {
    // Set at once, on the caller's thread, so that Run does not enter the loop and a queued dialog
    // does not open. The GTK part must wait for the interface thread and is posted.
    quit_.store(true);
    queue_.Post([this] { QuitNow(); });
  }

  // Runs the loop until QuitNow, then shuts down in a fixed order: signal sources, queue, GTK
  // window, shutdown callback, window object. The window object goes last so that the callback can
  // still use a pointer to it, though its widget is gone.
  l10n::Result<void> Run() override {
    guint int_source = 0;
    guint term_source = 0;
    guint fd_source = 0;
    // A signal descriptor takes precedence; `handle_signals` counts only without one.
    if (options_.signal_fd >= 0) {
      fd_source = g_unix_fd_add(options_.signal_fd, G_IO_IN, OnSignalFd, this);
    } else if (options_.handle_signals) {
      int_source = g_unix_signal_add(SIGINT, OnSignal, this);
      term_source = g_unix_signal_add(SIGTERM, OnSignal, this);
    }
    // Does the work posted before the loop existed. If that includes a Quit, the loop is not
    // entered at all.
    queue_.RunPending();
    if (!quit_.load()) {
      running_ = true;
      gtk_main();
      running_ = false;
    }
    // Source ids are never 0, so 0 marks a source that was not added.
    if (int_source != 0) g_source_remove(int_source);
    if (term_source != 0) g_source_remove(term_source);
    if (fd_source != 0) g_source_remove(fd_source);
    queue_.Close();
    // This leads through OnDestroy to QuitNow once more. As `running_` is false by now,
    // gtk_main_quit is not called without a loop.
    if (window_) window_->Destroy();
    if (options_.on_shutdown) options_.on_shutdown();
    window_.reset();
    return {};
  }

  // On the interface thread.
  void QuitNow() {
    quit_.store(true);
    // Hiding ends the dialog's nested loop without an accept, so its caller sees a cancel. That
    // loop has to end before control can return to gtk_main.
    if (dialog_ != nullptr) gtk_native_dialog_hide(dialog_);
    if (running_) gtk_main_quit();
  }
  void WindowGone() { QuitNow(); }
  GtkWindow* Parent() const { return window_ ? window_->widget() : nullptr; }
  TaskQueue& queue() { return queue_; }
  bool quitting() const { return quit_.load(); }
  void SetDialog(GtkNativeDialog* dialog) { dialog_ = dialog; }
  WebKitWebContext* context() const { return context_; }
  void Warn(std::string_view message, const logging::Attrs& attrs) const {
    host_.log(logging::kWarn, message, attrs);
  }

 private:
  // GLib calls this from the main loop, not from within the signal itself, so it may use GTK
  // directly. The source stays installed because Run removes it by its id afterwards.
  static gboolean OnSignal(gpointer self) {
    static_cast<GtkShell*>(self)->QuitNow();
    return G_SOURCE_CONTINUE;
  }
  static gboolean OnSignalFd(gint fd, GIOCondition, gpointer self) {
    // Readable data alone does not end the program: DrainSignals decides whether what arrived asks
    // for it.
    if (DrainSignals(fd)) static_cast<GtkShell*>(self)->QuitNow();
    return G_SOURCE_CONTINUE;
  }
  static gboolean OnIdle(gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    {
      std::lock_guard lock(shell->wake_mu_);
      // Cleared before the work runs, so that work posted meanwhile gets a source of its own. A
      // dialog's work blocks RunPending in a nested loop, and other posts must still be served
      // during that time.
      shell->idle_ = 0;
    }
    shell->queue_.RunPending();
    return G_SOURCE_REMOVE;
  }
  // Called from any posting thread. Three wakes before the loop turns add one source, as a nonzero
  // `idle_` means one is already waiting.
  void Wake() {
    std::lock_guard lock(wake_mu_);
    if (closed_ || idle_ != 0) return;
    // Stored under the lock that OnIdle takes first. Without it, OnIdle could clear `idle_` before
    // this assignment, and the stale id would hold back later wakes.
    idle_ = g_idle_add(OnIdle, this);
  }

  ShellOptions options_;
  WindowHost host_;
  TaskQueue queue_;
  std::mutex wake_mu_;
  bool closed_ = false;
  guint idle_ = 0;
  // Atomic because Quit sets it from any thread, while the interface thread reads it.
  std::atomic<bool> quit_{false};
  bool running_ = false;
  // The dialog now on screen, or null. Not owned: GtkDialogs::Run sets it, clears it and releases
  // the dialog.
  GtkNativeDialog* dialog_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::shared_ptr<GtkDialogs> dialogs_;
  // The menu widgets point at these elements, so the vector may be replaced only together with the
  // menu bar, as SetMenu does.
  std::vector<MenuItem> menu_;
  std::unique_ptr<GtkMainWindow> window_;
};

// Builds the window, connects the handlers and only then loads the page, so the first navigation
// passes OnDecidePolicy as well. It is let through because `origin_` is taken from the same
// address.
GtkMainWindow::GtkMainWindow(GtkShell* shell, const WindowOptions& options)
    : shell_(shell), origin_(OriginOf(options.url)), follow_title_(options.follow_page_title) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), options.width, options.height);
  // A limit given for one direction leaves the other at 0, which is no limit.
  if (options.min_width > 0 || options.min_height > 0) {
    GdkGeometry hints = {};
    hints.min_width = options.min_width;
    hints.min_height = options.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (options.centred) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);

  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(shell->context()));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, options.devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  // GTK wants channels from 0 to 1: 51 becomes 0.2. The divisor must be a floating-point number,
  // as integer division would turn every value below 255 into 0.
  GdkRGBA background = {options.background.red / 255.0, options.background.green / 255.0,
                        options.background.blue / 255.0, options.background.alpha / 255.0};
  webkit_web_view_set_background_color(view_, &background);
  // WebKit accepts drops by default; without this a dropped file would go to the page.
  if (!options.file_drop) gtk_drag_dest_unset(GTK_WIDGET(view_));

  g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(OnActive), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(OnTitle), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(OnPermission), this);
  g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnCrashed), this);

  g_signal_connect(window_, "window-state-event", G_CALLBACK(OnWindowState), this);

  // The menu bar, when one is installed, goes above the view.
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  webkit_web_view_load_uri(view_, options.url.c_str());
  gtk_widget_show_all(window_);
}

GtkMainWindow::~GtkMainWindow() {
  Destroy();
  if (accel_ != nullptr) g_object_unref(accel_);
}

// Replaces the whole bar; nothing of the old one is reused. The new widgets point into `menu`.
void GtkMainWindow::InstallMenu(std::vector<MenuItem>& menu) {
  if (!window_) return;
  // The old widgets go before `bindings_` is cleared, since their handlers point into it.
  if (menubar_ != nullptr) gtk_widget_destroy(menubar_);
  menubar_ = nullptr;
  // The old group goes with the old bar; otherwise its shortcuts would remain attached to the
  // window.
  if (accel_ != nullptr) {
    gtk_window_remove_accel_group(GTK_WINDOW(window_), accel_);
    g_object_unref(accel_);
  }
  bindings_.clear();
  accel_ = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window_), accel_);
  menubar_ = gtk_menu_bar_new();
  for (MenuItem& item : menu) gtk_menu_shell_append(GTK_MENU_SHELL(menubar_), MakeMenuItem(item));
  gtk_box_pack_start(GTK_BOX(box_), menubar_, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box_), menubar_, 0);
  gtk_widget_show_all(menubar_);
}

// Makes one widget and, for a submenu, its children by recursion. Only the leaves get a binding
// and an accelerator; separators and submenu heads have no action.
GtkWidget* GtkMainWindow::MakeMenuItem(MenuItem& item) {
  if (item.kind == MenuItem::Kind::kSeparator) return gtk_separator_menu_item_new();
  GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
  gtk_widget_set_sensitive(widget, item.disabled ? FALSE : TRUE);
  if (item.kind == MenuItem::Kind::kSubmenu) {
    GtkWidget* submenu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(submenu), accel_);
    for (MenuItem& child : item.items) {
      gtk_menu_shell_append(GTK_MENU_SHELL(submenu), MakeMenuItem(child));
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
    return widget;
  }
  if (const std::string accel = GtkAccelerator(item.accelerator); !accel.empty()) {
    // The key stays 0 if GTK cannot parse the text; the item is then made without a shortcut.
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
    gtk_accelerator_parse(accel.c_str(), &key, &mods);
    // Compares enumerator values, so the editing roles must stay declared side by side, with kUndo
    // first and kSelectAll last.
    const bool edit = item.role >= MenuItem::Role::kUndo && item.role <= MenuItem::Role::kSelectAll;
    if (key != 0 && edit) {
      // The view's own keys edit the text; the menu only shows them.
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget))), key, mods);
    } else if (key != 0) {
      gtk_widget_add_accelerator(widget, "activate", accel_, key, mods, GTK_ACCEL_VISIBLE);
    }
  }
  bindings_.push_back(MenuBinding{this, &item});
  g_signal_connect(widget, "activate", G_CALLBACK(OnMenuItem), &bindings_.back());
  return widget;
}

void GtkMainWindow::OnMenuItem(GtkMenuItem*, gpointer data) {
  auto* binding = static_cast<MenuBinding*>(data);
  MenuItem& item = *binding->item;
  // The kind decides: a standard item runs its role even if it has a click function. Other items
  // may have none, and calling an empty std::function would throw.
  if (item.kind == MenuItem::Kind::kStandard) {
    binding->window->RunStandard(item.role);
  } else if (item.click) {
    item.click();
  }
}

// Editing roles become commands to the web view, window roles act on the GTK window. A role
// without a case does nothing.
void GtkMainWindow::RunStandard(MenuItem::Role role) {
  if (!window_ || !view_) return;
  GtkWindow* window = GTK_WINDOW(window_);
  switch (role) {
    case MenuItem::Role::kUndo:
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case MenuItem::Role::kRedo:
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_REDO);
      break;
    case MenuItem::Role::kCut:
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_CUT);
      break;
    case MenuItem::Role::kCopy:
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_COPY);
      break;
    case MenuItem::Role::kPaste:
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case MenuItem::Role::kDelete:
      webkit_web_view_execute_editing_command(view_, "Delete");
      break;
    case MenuItem::Role::kSelectAll:
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case MenuItem::Role::kFullScreen:
      // Relies on the state that OnWindowState last reported, not on what was last requested.
      if (fullscreen_) {
        gtk_window_unfullscreen(window);
      } else {
        gtk_window_fullscreen(window);
      }
      break;
    case MenuItem::Role::kMinimise:
      gtk_window_iconify(window);
      break;
    case MenuItem::Role::kZoom:
      if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
      } else {
        gtk_window_maximize(window);
      }
      break;
    default:
      break;
  }
}

// Follows the state GTK reports, so a change made through the window manager counts too. FALSE
// lets other handlers see the event.
gboolean GtkMainWindow::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  static_cast<GtkMainWindow*>(self)->fullscreen_ =
      (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

// Runs for a close by the user as well as for Destroy. The pointers are cleared before the shell
// is told, so nothing that follows can reach the dying widgets.
void GtkMainWindow::OnDestroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkMainWindow*>(self);
  window->window_ = nullptr;
  window->view_ = nullptr;
  window->shell_->WindowGone();
}

void GtkMainWindow::OnActive(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<GtkMainWindow*>(self);
  // A window already destroyed counts as inactive.
  bool active = window->window_ && gtk_window_is_active(GTK_WINDOW(window->window_));
  if (active == window->active_) return;
  window->active_ = active;
  if (window->focus_) window->focus_(active);
}

void GtkMainWindow::OnTitle(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<GtkMainWindow*>(self);
  if (!window->follow_title_ || !window->view_) return;
  const char* title = webkit_web_view_get_title(window->view_);
  // A page without a title leaves the current window title in place.
  if (title != nullptr && *title != '\0') window->SetTitle(title);
}

// The view shows the bridge's own pages only; every other address is refused here.
gboolean GtkMainWindow::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self) {
  auto* window = static_cast<GtkMainWindow*>(self);
  // Requests for a new window are refused whatever their address, even one of the same origin.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Other decisions, such as those about responses, are left to WebKit: FALSE means not handled
  // here.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // A missing address is refused like a foreign one.
  if (uri != nullptr && SameOrigin(uri, window->origin_)) return FALSE;
  window->shell_->Warn("navigation refused", {{"origin", OriginOf(uri ? uri : "")}});
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Denies whatever the page asks for, without looking at the kind of request. TRUE tells WebKit
// that the request has been answered.
gboolean GtkMainWindow::OnPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// Only logs the reason, as the number of WebKit's enumerator; the window stays open.
void GtkMainWindow::OnCrashed(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                              gpointer self) {
  static_cast<GtkMainWindow*>(self)->shell_->Warn("web view process ended",
                                                  {{"reason", static_cast<int>(reason)}});
}

l10n::Result<std::string> GtkDialogs::Save(const SaveDialog& dialog) {
  // The GTK chooser has no message area: the message becomes its title.
  return Run(GTK_FILE_CHOOSER_ACTION_SAVE, dialog.message, "", "", dialog.file_name,
             dialog.create_folders);
}

l10n::Result<std::string> GtkDialogs::Open(const OpenDialog& dialog) {
  // An empty button text later becomes null, which gives GTK's own label for the action.
  return Run(
      dialog.directories ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      dialog.title, dialog.button, dialog.start, "", dialog.create_folders);
}

// Shows one chooser on the interface thread while the caller waits. There are three outcomes: a
// path, an empty string for a cancel or a quitting application, and `failed_` when the shell is
// gone or the queue did not run the work.
l10n::Result<std::string> GtkDialogs::Run(GtkFileChooserAction action, const std::string& title,
                                          const std::string& button, const std::string& start,
                                          const std::string& name, bool create_folders) {
  std::lock_guard lock(mu_);  // one dialog at a time
  GtkShell* shell = shell_;
  if (shell == nullptr) return std::unexpected(failed_);
  std::string chosen;
  // The work captures locals by reference, which holds because Invoke does not return while the
  // work is running.
  bool ran = shell->queue().Invoke([&] {
    // The application may have begun to quit while this work was queued. Leaving here gives the
    // caller the same answer as a cancel.
    if (shell->quitting()) return;
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), shell->Parent(),
                                    action, button.empty() ? nullptr : button.c_str(), nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    // The result is a file name, so places without a local path are left out.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
    }
    // Choosing an existing file needs no new folder, so the flag is passed on only for saving and
    // for picking a folder.
    if (action != GTK_FILE_CHOOSER_ACTION_OPEN) {
      gtk_file_chooser_set_create_folders(chooser, create_folders);
    }
    if (!start.empty()) gtk_file_chooser_set_current_folder(chooser, start.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    // Registered for the time of the nested loop only, so that QuitNow can close it; cleared
    // before the reference is dropped.
    shell->SetDialog(GTK_NATIVE_DIALOG(native));
    gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(native));
    shell->SetDialog(nullptr);
    if (response == GTK_RESPONSE_ACCEPT) {
      // GTK hands over an allocated string, or null if the choice has no local name; null leaves
      // the result empty.
      if (char* file = gtk_file_chooser_get_filename(chooser)) {
        chosen = file;
        g_free(file);
      }
    }
    g_object_unref(native);
  });
  if (!ran) return std::unexpected(failed_);
  return chosen;
}

}  // namespace

}  // namespace dravo::desktop

// The entry points the program looks up; nothing else of the module is visible.
extern "C" __attribute__((visibility("default"))) const dravo::desktop::WindowModuleStamp*
dravo_window_module_stamp() {
  // Static, so the returned pointer stays good for as long as the module is loaded.
  static const dravo::desktop::WindowModuleStamp stamp = dravo::desktop::ThisBuildStamp();
  return &stamp;
}

extern "C" __attribute__((visibility("default"))) dravo::desktop::Application*
dravo_window_module_open(dravo::desktop::ShellOptions& options,
                         const dravo::desktop::WindowHost& host, std::string& why) {
  // Unlike gtk_init, this reports a missing display and does not end the process, so the caller
  // gets a reason in `why`. `options` is untouched in that case; it is moved from only on success.
  if (!gtk_init_check(nullptr, nullptr)) {
    why = "GTK cannot open the display";
    return nullptr;
  }
  // The caller becomes the owner of the new application.
  return new dravo::desktop::GtkShell(std::move(options), host);
}

// A lookup by name carries no type, so a changed signature would go unnoticed until the call.
// These checks tie both functions to the types declared in the module header.
static_assert(
    std::is_same_v<decltype(dravo_window_module_stamp), dravo::desktop::WindowModuleStampFn>);
static_assert(
    std::is_same_v<decltype(dravo_window_module_open), dravo::desktop::WindowModuleOpenFn>);
