#include "app/mockservers/mock_journal.h"

#include <algorithm>
#include <utility>

#include "base/event_hub.h"

namespace dravo::app {

MockJournal::MockJournal(std::shared_ptr<base::EventHub> events, std::chrono::milliseconds delay)
    : events_(std::move(events)),
      delay_(delay),
      timer_([this](std::stop_token stop) { Run(std::move(stop)); }) {}

MockJournal::~MockJournal() { Stop(); }

void MockJournal::Record(std::string_view server_id, mockserver::Hit hit) {
  {
    std::lock_guard lock(queue_mu_);
    queued_.push_back({std::string(server_id), std::move(hit)});
    // The first queued hit sets the time; later ones join its batch without moving it.
    if (!due_) {
      due_ = std::chrono::steady_clock::now() + delay_;
      wake_.notify_all();
    }
  }
  // Once stopped nothing takes the queue on time: it is taken here, so it does not grow.
  if (stopped_.load(std::memory_order_relaxed)) Take();
}

void MockJournal::Take() const {
  std::lock_guard taking(take_mu_);
  std::vector<Queued> taken;
  {
    std::lock_guard lock(queue_mu_);
    taken.swap(queued_);
  }
  if (taken.empty()) return;
  // Everything that needs no journal state (media type, digest) happens before the lock.
  std::vector<std::shared_ptr<MockHit>> made;
  std::vector<std::optional<PreparedResponse>> prepared(taken.size());
  made.reserve(taken.size());
  for (std::size_t i = 0; i < taken.size(); ++i) {
    auto& [server_id, hit] = taken[i];
    if (hit.response) prepared[i] = bodies_.Prepare(*hit.response);
    auto entry = std::make_shared<MockHit>();
    entry->server_id = std::move(server_id);
    entry->at = hit.at;
    entry->client = std::move(hit.client);
    entry->method = std::move(hit.method);
    entry->path = std::move(hit.path);
    entry->query = std::move(hit.query);
    entry->status = hit.status;
    entry->outcome = std::move(hit.outcome);
    entry->secure = hit.secure;
    entry->endpoint_id = std::move(hit.mock_id);
    entry->endpoint = std::move(hit.mock_name);
    entry->duration_ms =
        static_cast<double>(
            std::chrono::duration_cast<std::chrono::microseconds>(hit.duration).count()) /
        1000.0;
    entry->chaos = std::move(hit.chaos);
    if (prepared[i]) entry->response_ = prepared[i]->response;
    made.push_back(std::move(entry));
  }
  std::vector<std::shared_ptr<MockHit>> trimmed;  // go after the lock is released

  std::lock_guard lock(mu_);
  const bool announce = !stopped_.load(std::memory_order_relaxed);
  for (std::size_t i = 0; i < made.size(); ++i) {
    auto& entry = made[i];
    entry->sequence = ++sequence_;
    if (prepared[i]) bodies_.Keep(*prepared[i]);
    hits_.push_back(entry);
    if (hits_.size() > kMockHitsKept) {
      auto& oldest = trimmed.emplace_back(std::move(hits_.front()));
      hits_.pop_front();
      if (oldest->response_) bodies_.Release(*oldest->response_);
    }
    if (announce) pending_.push_back(std::move(entry));
  }
  for (const auto& kept : hits_) {
    if (!bodies_.OverLimit()) break;
    if (kept->response_) bodies_.Evict(*kept->response_);
  }
}

void MockJournal::Run(std::stop_token stop) {
  std::unique_lock queue(queue_mu_);
  while (wake_.wait(queue, stop, [this] { return due_.has_value(); })) {
    const auto due = *due_;
    wake_.wait_until(queue, stop, due, [] { return false; });
    if (stop.stop_requested()) return;
    due_.reset();
    queue.unlock();
    Take();
    std::vector<std::shared_ptr<MockHit>> taken;
    {
      std::lock_guard lock(mu_);
      taken = std::exchange(pending_, {});
    }
    if (!taken.empty() && events_) {
      std::vector<MockHit> batch;
      batch.reserve(taken.size());
      for (const auto& hit : taken) batch.push_back(*hit);
      taken.clear();
      events_->Publish(MockHitsRecorded{.batch = batch});
    }
    queue.lock();
  }
}

std::vector<MockHit> MockJournal::List() const {
  Take();
  std::vector<MockHit> out;
  std::lock_guard lock(mu_);
  out.reserve(hits_.size());
  for (const auto& hit : hits_) out.push_back(*hit);
  return out;
}

void MockJournal::Reset(std::string_view server_id) {
  Take();
  const auto dropped = [server_id](const std::shared_ptr<MockHit>& hit) {
    return server_id.empty() || hit->server_id == server_id;
  };
  std::lock_guard lock(mu_);
  for (const auto& hit : hits_) {
    if (dropped(hit) && hit->response_) bodies_.Release(*hit->response_);
  }
  std::erase_if(hits_, dropped);
  // Hits still waiting for their batch go too, or the next batch would bring them back.
  std::erase_if(pending_, dropped);
}

std::optional<MockHitResponse> MockJournal::Response(std::int64_t sequence) const {
  Take();
  std::lock_guard lock(mu_);
  // Hits are appended in sequence order.
  auto it =
      std::ranges::lower_bound(hits_, sequence, {}, [](const auto& hit) { return hit->sequence; });
  if (it == hits_.end() || (*it)->sequence != sequence || !(*it)->response_) return std::nullopt;
  const auto& hit = **it;
  const auto& kept = *hit.response_;
  std::int64_t limit = 0;
  if (kept.missing == kBodyEvicted) limit = kMockHitBodiesLimit;
  if (kept.missing == kBodyNotKept) limit = kMockHitBodyKeepLimit;
  return MockHitResponse{.sequence = hit.sequence,
                         .server_id = hit.server_id,
                         .method = hit.method,
                         .path = hit.path,
                         .status = hit.status,
                         .header = kept.header,
                         .size = kept.size,
                         .kind = kept.kind,
                         .media_type = kept.media_type,
                         .body = kept.body ? kept.body->data : nullptr,
                         .missing = kept.missing,
                         .limit = limit};
}

void MockJournal::Stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    pending_.clear();
  }
  {
    std::lock_guard lock(queue_mu_);
    due_.reset();
  }
  timer_.request_stop();
  // A listener may stop the journal from the timer thread, which cannot wait for itself; the
  // destructor's call joins it then.
  if (timer_.joinable() && timer_.get_id() != std::this_thread::get_id()) timer_.join();
}

}  // namespace dravo::app
