/*
 * Plays the notification server for tests, with D-Bus calls answered on a thread of its own while
 * the test drives it from another. The constructor connects, registers the object, starts the
 * thread and only then asks for the bus name. A Notify call travels from OnCall to Call, which
 * files it in the received list under the mutex and wakes whoever sits in Wait; Now reads the same
 * list without waiting. Invoke goes the other way and sends a signal out over the same connection.
 * The destructor ends the thread before it frees the loop and context that the thread runs on.
 */
#pragma once

// A notification server of the test's own on the session bus: it owns the freedesktop name,
// records every notification it is sent and clicks them on request.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dravo::notify::testing {

// Tests of the real bus run inside dbus-run-session, which the test command sets up.
inline bool SessionBusTests() { return std::getenv("DRAVO_NOTIFY_SESSION") != nullptr; }

// One Notify call as it arrived, with the id the server gave it in its reply.
struct Received {
  std::uint32_t id = 0;
  std::string app, title, body;
  // A flat list as on the wire, key and label in turn: one body action with an empty label is
  // {"default", ""}.
  std::vector<std::string> actions;
};

class FakeNotificationServer {
 public:
  FakeNotificationServer() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    EXPECT_NE(address, nullptr) << (error ? error->message : "");
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // The address is ours to free once the connection attempt is over; g_free accepts null.
    g_free(address);
    EXPECT_NE(connection_, nullptr) << (error ? error->message : "");
    if (connection_ == nullptr) return;
    // Losing the bus must not end the test process, which is what GDBus does to it when
    // exit-on-close is set.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    node_ = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    EXPECT_NE(node_, nullptr) << (error ? error->message : "");
    static const GDBusInterfaceVTable vtable = {&OnCall, nullptr, nullptr, {}};
    // GDBus delivers an object's calls to the context that is the thread default at registration,
    // so ours is pushed just for that. Without it the calls would wait for the main loop of the
    // test's thread, which nothing here runs.
    g_main_context_push_thread_default(context_);
    object_ =
        g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                          node_->interfaces[0], &vtable, this, nullptr, &error);
    g_main_context_pop_thread_default(context_);
    EXPECT_NE(object_, 0u) << (error ? error->message : "");
    // Running before the name is requested, so that a client that finds the name also finds an
    // object that answers.
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    GVariant* owned = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    EXPECT_NE(owned, nullptr) << (error ? error->message : "");
    if (owned != nullptr) g_variant_unref(owned);
  }
  // Without a connection the constructor returned early and there is neither loop nor thread.
  // Otherwise the thread is joined before the loop and context are released, since it uses both
  // until it returns.
  ~FakeNotificationServer() {
    if (connection_ == nullptr) return;
    if (object_ != 0) g_dbus_connection_unregister_object(connection_, object_);
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    if (node_ != nullptr) g_dbus_node_info_unref(node_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  // What the server was sent, once it holds at least `count` notifications.
  std::vector<Received> Wait(std::size_t count) {
    std::unique_lock lock(mu_);
    // Gives up after 30 seconds and returns whatever is there, so a caller has to check the size
    // before it indexes the result.
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return received_.size() >= count; });
    return received_;
  }
  std::vector<Received> Now() {
    // A copy made under the lock, so the caller can walk it while further notifications arrive.
    std::lock_guard lock(mu_);
    return received_;
  }
  // The user clicks the notification (action "default") or one of its buttons.
  void Invoke(std::uint32_t id, const std::string& action) {
    // The null destination makes this a broadcast, heard by every connection that subscribed to
    // it. The id is not looked up in the received list, so a test can also click a notification
    // the server never got.
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", id, action.c_str()), nullptr);
    // Returns once the signal has been written out, so it does not linger in the send queue of the
    // connection.
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

 private:
  // GDBus checks incoming calls against this description and refuses unknown methods and wrong
  // argument types itself. Call relies on that: what is not GetServerInformation is Notify, with
  // the signature it unpacks.
  static constexpr const char* kIntrospection =
      "<node><interface name='org.freedesktop.Notifications'>"
      "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/>"
      "<arg type='i' direction='in'/><arg type='u' direction='out'/></method>"
      "<method name='GetServerInformation'><arg type='s' direction='out'/>"
      "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
      "<arg type='s' direction='out'/></method>"
      "</interface></node>";

  // GDBus takes a plain function pointer, so the object comes back through the user data given at
  // registration.
  static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer self) {
    static_cast<FakeNotificationServer*>(self)->Call(method, parameters, invocation);
  }
  void Call(std::string_view method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    if (method == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
      return;
    }
    const gchar *app = nullptr, *icon = nullptr, *title = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    // The "&s" strings point into the parameters and are not freed. The "as" iterator and the
    // "@a{sv}" value belong to us and are released below.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &title, &body,
                  &actions, &hints, &timeout);
    // The strings are copied here, because the originals live only as long as the call's
    // parameters.
    Received r{.id = 0, .app = app, .title = title, .body = body, .actions = {}};
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) r.actions.emplace_back(action);
    g_variant_iter_free(actions);
    g_variant_unref(hints);
    {
      std::lock_guard lock(mu_);
      // The first notification gets id 1, so 0 stays free to mean "none". The replaces argument is
      // ignored: a replacement is recorded as a new entry with a new id.
      r.id = ++next_;
      received_.push_back(r);
    }
    // Recorded before it is answered, so by the time the sender has its id, Now already shows the
    // notification.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", r.id));
    cv_.notify_all();
  }

  GDBusConnection* connection_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  // 0 means that no object is registered.
  guint object_ = 0;
  std::thread thread_;
  // Guards received_ and next_, which the server's thread writes and the test's thread reads.
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Received> received_;
  std::uint32_t next_ = 0;
};

}  // namespace dravo::notify::testing
