#pragma once

// The desktop's system notifications: shown with a title, a body and data of our own that comes
// back when the user clicks one.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "l10n/error.h"

namespace dravo::notify {

// The action of a click on the notification itself rather than on one of its buttons.
inline constexpr std::string_view kDefaultAction = "DEFAULT_ACTION";

using Data = std::map<std::string, std::string, std::less<>>;

struct Notification {
  std::string title;
  std::string body;
  Data data;  // handed back with a response
};

struct Response {
  std::string action;  // kDefaultAction, or the key of a button
  Data data;
};

// Called on a thread of the service with each response to a notification it sent.
using ResponseHandler = std::function<void(const l10n::Result<Response>& response)>;

class Service {
 public:
  virtual ~Service() = default;
  // Connects to the notification server; nothing is shown before.
  virtual l10n::Result<void> Start() = 0;
  // Whether the user lets the program show notifications.
  virtual l10n::Result<bool> RequestPermission() = 0;
  virtual l10n::Result<void> Send(const Notification& notification) = 0;
  // Set before Start.
  virtual void OnResponse(ResponseHandler handler) = 0;
};

struct SessionBusOptions {
  std::string app_name;  // shown by the server beside the notification
  std::string address;   // a D-Bus address; empty for the user's session bus
};

// Notifications through the freedesktop notification server on the session bus.
std::unique_ptr<Service> NewSessionBusService(SessionBusOptions options);

}  // namespace dravo::notify
