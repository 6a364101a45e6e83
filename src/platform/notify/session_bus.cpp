/*
 * Shows notifications by calling the freedesktop server over D-Bus and turns its click signals
 * back into responses with the sender's data. Start connects, checks that a server answers,
 * subscribes to two signals and starts a thread that receives them. Send waits for the id the
 * server assigns and keeps the data under it; Signal looks that id up when a click arrives and
 * calls the handler on the receiving thread. The handler and the table of sent data are shared
 * between that thread and the callers, under one mutex.
 */
#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/notify/notify.h"

namespace dravo::notify {

namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The server's name for a click on the notification's body.
constexpr const char* kBodyAction = "default";
// The longest a caller of Start or Send waits for one answer of the server.
constexpr int kCallTimeoutMs = 10000;

// Takes over the error and frees it, so callers must not touch it afterwards. With an error the
// text is "notify: " and its message; with null it is just the given words.
l10n::Error Failure(GError* error, std::string_view what) {
  std::string text(what);
  if (error != nullptr) {
    text += ": ";
    text += error->message;
    g_error_free(error);
  }
  return l10n::Error::Plain(std::move(text));
}

class SessionBusService final : public Service {
 public:
  explicit SessionBusService(SessionBusOptions options) : options_(std::move(options)) {}
  // Start may have stopped at any step, so each piece is released only if it exists. Joining waits
  // for a handler that is still running, and the loop and context are freed after it. The service
  // must not be destroyed from inside its own handler, because the thread would then join itself.
  ~SessionBusService() override {
    if (invoked_ != 0) g_dbus_connection_signal_unsubscribe(connection_, invoked_);
    if (closed_ != 0) g_dbus_connection_signal_unsubscribe(connection_, closed_);
    if (loop_ != nullptr) {
      g_main_loop_quit(loop_);
      if (thread_.joinable()) thread_.join();
      g_main_loop_unref(loop_);
    }
    if (context_ != nullptr) g_main_context_unref(context_);
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
  }

  l10n::Result<void> Start() override {
    GError* error = nullptr;
    std::string address = options_.address;
    if (address.empty()) {
      gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
      if (found == nullptr) return std::unexpected(Failure(error, "no session bus"));
      address = found;
      g_free(found);
    }
    // A connection of our own, so that closing it leaves the process's shared one alone.
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection_ == nullptr)
      return std::unexpected(Failure(error, "connect to the session bus"));
    // A lost bus must not take the whole program down with it.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);

    // Serves as a probe: the four strings are dropped, and only the fact that something answered
    // counts. It also lets the bus start a server that is installed for activation but not yet
    // running.
    GVariant* info = g_dbus_connection_call_sync(
        connection_, kBusName, kPath, kInterface, "GetServerInformation", nullptr,
        G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (info == nullptr) {
      g_object_unref(connection_);
      // Back to null, so that Send reports "not started", RequestPermission says false and the
      // destructor has nothing to close.
      connection_ = nullptr;
      return std::unexpected(Failure(error, "no notification server"));
    }
    g_variant_unref(info);

    // Signals are delivered on the loop of our own thread.
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // Subscriptions deliver to the context that is the thread default when they are made. Without
    // the push, the signals would go to the context of Start's caller, whose loop may never run.
    g_main_context_push_thread_default(context_);
    invoked_ = g_dbus_connection_signal_subscribe(
        connection_, kBusName, kInterface, "ActionInvoked", kPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &OnSignal, this, nullptr);
    closed_ = g_dbus_connection_signal_subscribe(
        connection_, kBusName, kInterface, "NotificationClosed", kPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &OnSignal, this, nullptr);
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    return {};
  }

  // The freedesktop server asks nobody: reaching it is the permission.
  l10n::Result<bool> RequestPermission() override { return connection_ != nullptr; }

  l10n::Result<void> Send(const Notification& notification) override {
    // Checked before the builders are set up, so this return leaves nothing to clean up.
    if (connection_ == nullptr) return std::unexpected(l10n::Error::Plain("not started"));
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // Actions are pairs of key and label. The body's click is asked for under the key "default",
    // and its label stays empty.
    g_variant_builder_add(&actions, "s", kBodyAction);
    g_variant_builder_add(&actions, "s", "");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // Held across the call, so that a click on it waits until its data is known.
    std::lock_guard lock(mu_);
    GError* error = nullptr;
    // The call consumes the floating argument tuple, which in turn has consumed both builders.
    // Waiting here with the lock held does not block the reply, as GDBus reads the socket on its
    // own worker thread. The 0 asks for a new notification instead of replacing one, and -1 leaves
    // the display time to the server.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, kBusName, kPath, kInterface, "Notify",
        g_variant_new("(susssasa{sv}i)", options_.app_name.c_str(), 0u, "",
                      notification.title.c_str(), notification.body.c_str(), &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (reply == nullptr) return std::unexpected(Failure(error, "notify"));
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    // Assigned rather than inserted, so an id the server hands out again gets the new data.
    sent_[id] = notification.data;
    return {};
  }

  void OnResponse(ResponseHandler handler) override {
    std::lock_guard lock(mu_);
    handler_ = std::move(handler);
  }

 private:
  static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* signal, GVariant* parameters, gpointer self) {
    static_cast<SessionBusService*>(self)->Signal(signal, parameters);
  }

  // Runs on the service's thread. It collects what the handler needs under the lock and calls it
  // after the lock is gone.
  void Signal(std::string_view signal, GVariant* parameters) {
    ResponseHandler handler;
    Response response;
    {
      std::lock_guard lock(mu_);
      guint32 id = 0;
      // The type is checked before unpacking, since g_variant_get requires a matching format.
      // Erasing an id that is not ours does nothing.
      if (signal == "NotificationClosed" &&
          g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        sent_.erase(id);
        return;
      }
      if (signal != "ActionInvoked" || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)")))
        return;
      const gchar* key = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &key);
      // The server is shared: only our own notifications count.
      auto it = sent_.find(id);
      if (it == sent_.end()) return;
      // "default" becomes "DEFAULT_ACTION", the name callers know; a button's key such as "snooze"
      // passes through unchanged.
      response.action = std::string_view(key) == kBodyAction ? std::string(kDefaultAction) : key;
      // Copied, not moved: the entry stays until NotificationClosed, so a second click on the same
      // notification still finds its data.
      response.data = it->second;
      handler = handler_;
    }
    // Called without the lock, so the handler may itself call Send or OnResponse, which take it.
    // An empty handler is skipped, as calling one would throw.
    if (handler) handler(response);
  }

  SessionBusOptions options_;
  GDBusConnection* connection_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  // For both subscriptions 0 means not subscribed.
  guint invoked_ = 0;
  guint closed_ = 0;
  std::mutex mu_;  // guards the members below
  ResponseHandler handler_;
  // The data of each notification by the server's id, from the reply to Notify until the server
  // reports it closed.
  std::map<std::uint32_t, Data> sent_;
};

}  // namespace

std::unique_ptr<Service> NewSessionBusService(SessionBusOptions options) {
  return std::make_unique<SessionBusService>(std::move(options));
}

}  // namespace dravo::notify
