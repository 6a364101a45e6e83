#include "proxy/message_recorder.h"

namespace dravo::proxy {

MessageRecorder::MessageRecorder(traffic::ID id, std::chrono::steady_clock::time_point started,
                                 MessageSink sink, asio::any_io_executor loop, base::WorkPool& pool,
                                 RecorderLimits limits)
    : id_(std::move(id)),
      started_(started),
      sink_(std::move(sink)),
      loop_(std::move(loop)),
      pool_(pool),
      limits_(limits) {}

std::pair<std::int64_t, std::int64_t> MessageRecorder::Reserve() {
  std::lock_guard lock(mu_);
  ++sequence_;
  auto offset = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - started_);
  return {sequence_, offset.count()};
}

void MessageRecorder::Add(std::int64_t sequence, std::int64_t offset,
                          const traffic::MessageDirection& direction,
                          const traffic::MessageKind& kind, std::int64_t size, bool truncated,
                          std::string body) {
  std::lock_guard lock(mu_);
  if (closed_) return;
  auto length = static_cast<std::int64_t>(body.size());
  if (stored_ >= limits_.messages || payload_ + length > limits_.payload) {
    ++dropped_;
    return;
  }
  ++stored_;
  payload_ += length;
  pending_.push_back(traffic::Message{.exchange_id = id_,
                                      .sequence = sequence,
                                      .direction = direction,
                                      .kind = kind,
                                      .size = size,
                                      .offset = offset,
                                      .body = std::move(body),
                                      .truncated = truncated});
  if (pending_.size() >= limits_.batch) {
    Deliver();
    return;
  }
  if (timer_) return;
  timer_ = std::make_shared<asio::steady_timer>(loop_, limits_.delay);
  timer_->async_wait([self = shared_from_this(), timer = timer_](error_code ec) {
    if (ec) return;
    std::lock_guard held(self->mu_);
    // A timer that was stopped after it fired must not deliver the next batch early.
    if (self->timer_ == timer) self->Deliver();
  });
}

void MessageRecorder::Flush() {
  std::lock_guard lock(mu_);
  Deliver();
}

std::int64_t MessageRecorder::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  Deliver();
  return dropped_;
}

void MessageRecorder::Deliver() {
  if (timer_) {
    timer_->cancel();
    timer_.reset();
  }
  if (pending_.empty()) return;
  auto batch = std::exchange(pending_, {});
  asio::post(pool_.executor(), [sink = sink_, id = id_, batch = std::move(batch)]() mutable {
    sink(id, std::move(batch));
  });
}

}  // namespace dravo::proxy
