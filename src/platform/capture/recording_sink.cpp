/*
 * Collects exchanges, stream totals and messages in three vectors behind one mutex, so several
 * threads can deliver while another reads. The callbacks forward to the Accept methods, and the
 * getters return copies made under the lock.
 */
#include "platform/capture/recording_sink.h"

namespace dravo::capture {

void RecordingSink::Accept(traffic::Exchange exchange) {
  {
    std::lock_guard lock(mu_);
    exchanges_.push_back(std::move(exchange));
  }
  // Notified after the lock is released, so a woken waiter does not at once block on the mutex.
  changed_.notify_all();
}

void RecordingSink::AcceptStream(traffic::ID id, traffic::Stream stream) {
  std::lock_guard lock(mu_);
  streams_.emplace_back(std::move(id), stream);
}

// The id is dropped: messages of different exchanges end up in one list, in order of arrival.
void RecordingSink::AcceptMessages(traffic::ID, std::vector<traffic::Message> messages) {
  std::lock_guard lock(mu_);
  for (auto& m : messages) messages_.push_back(std::move(m));
}

std::function<void(traffic::Exchange)> RecordingSink::Sink() {
  return [this](traffic::Exchange e) { Accept(std::move(e)); };
}

std::function<void(traffic::ID, traffic::Stream)> RecordingSink::StreamSink() {
  return [this](traffic::ID id, traffic::Stream s) { AcceptStream(std::move(id), s); };
}

std::function<void(traffic::ID, std::vector<traffic::Message>)> RecordingSink::MessageSink() {
  return [this](traffic::ID id, std::vector<traffic::Message> m) {
    AcceptMessages(std::move(id), std::move(m));
  };
}

bool RecordingSink::WaitFor(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // The condition is tested before sleeping, so exchanges that came earlier count and a count of 0
  // returns true at once.
  return changed_.wait_for(lock, timeout, [&] { return exchanges_.size() >= count; });
}

std::vector<traffic::Exchange> RecordingSink::Exchanges() const {
  std::lock_guard lock(mu_);
  return exchanges_;
}

std::vector<std::pair<traffic::ID, traffic::Stream>> RecordingSink::Streams() const {
  std::lock_guard lock(mu_);
  return streams_;
}

std::vector<traffic::Message> RecordingSink::Messages() const {
  std::lock_guard lock(mu_);
  return messages_;
}

}  // namespace dravo::capture
