#pragma once

// Turns alerts into system notifications. Alerts arrive on the threads of monitoring and of the
// certificate-check schedules and return at once; one thread of its own prepares the notification
// service on the first alert and sends the notices one after another. A click on a notification
// opens the screen it names.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/command.h"
#include "desktop/shell/alert_texts.h"
#include "domain/alert/alert.h"
#include "platform/logging/logging.h"
#include "platform/notify/notify.h"

namespace dravo::desktop {

class SystemNotifier {
 public:
  // `open` brings the window forward with the command; it is called on a thread of the service.
  using Open = std::function<void(const app::Command& command)>;
  SystemNotifier(logging::Logger logger, std::unique_ptr<notify::Service> service, Open open);
  // Sends what is queued, then stops.
  ~SystemNotifier();
  SystemNotifier(const SystemNotifier&) = delete;
  SystemNotifier& operator=(const SystemNotifier&) = delete;

  void Notify(const alert::Alert& alert);

 private:
  void Run();
  void Send(const Notice& notice);
  void Respond(const l10n::Result<notify::Response>& response);

  logging::Logger logger_;
  std::unique_ptr<notify::Service> service_;
  Open open_;
  std::mutex mu_;  // guards the queue and the flags below
  std::condition_variable wake_;
  std::deque<Notice> queue_;
  bool stopping_ = false;
  // Changed only by the sending thread.
  bool prepared_ = false;
  bool allowed_ = false;
  std::thread sender_;
};

}  // namespace dravo::desktop
