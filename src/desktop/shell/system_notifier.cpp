/*
 * Queues notices made from alerts and sends them from one thread, so a slow service doesn't hold
 * up the caller of Notify. Run takes a notice under the lock and calls Send without it; Send
 * prepares the service on the first notice. Clicks come back the other way, through Respond to
 * open_.
 */
#include "desktop/shell/system_notifier.h"

#include <utility>

namespace dravo::desktop {

SystemNotifier::SystemNotifier(logging::Logger logger, std::unique_ptr<notify::Service> service,
                               Open open)
    : logger_(std::move(logger)), service_(std::move(service)), open_(std::move(open)) {
  // Registered before the sender exists, so the handler is in place when Start is called.
  service_->OnResponse(
      [this](const l10n::Result<notify::Response>& response) { Respond(response); });
  sender_ = std::thread([this] { Run(); });
}

SystemNotifier::~SystemNotifier() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined before the service goes, because Send still uses it for what is left in the queue.
  sender_.join();
  // The service's thread, which delivers responses, ends with it.
  service_.reset();
}

void SystemNotifier::Notify(const alert::Alert& alert) {
  auto notice = NoticeOf(alert);
  if (!notice) return;
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(*notice));
  }
  wake_.notify_all();
}

void SystemNotifier::Run() {
  for (;;) {
    Notice notice;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Awake with an empty queue means stopping: with two notices left, both are sent before this
      // returns.
      if (queue_.empty()) return;
      notice = std::move(queue_.front());
      queue_.pop_front();
    }
    Send(notice);
  }
}

void SystemNotifier::Send(const Notice& notice) {
  // The service is touched only once an alert comes, and asked only once.
  if (!prepared_) {
    // Set before the attempt, so a failed start is not tried again and later notices are dropped.
    prepared_ = true;
    if (auto started = service_->Start(); !started) {
      logger_.Info("system notifications are unavailable", {{"error", started.error().Message()}});
    } else if (auto granted = service_->RequestPermission(); !granted) {
      logger_.Info("notification permission not granted", {{"error", granted.error().Message()}});
    } else {
      allowed_ = *granted;
    }
  }
  if (!allowed_) return;
  if (auto sent = service_->Send(
          {.title = notice.title, .body = notice.body, .data = CommandData(notice.open)});
      !sent) {
    logger_.Warn("show system notification", {{"error", sent.error().Message()}});
  }
}

void SystemNotifier::Respond(const l10n::Result<notify::Response>& response) {
  if (!response) {
    logger_.Info("read notification response", {{"error", response.error().Message()}});
    return;
  }
  if (auto command = CommandFrom(*response)) open_(*command);
}

}  // namespace dravo::desktop
