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
    if (!last_server_ || *last_server_ != server_id) {
      last_server_ = std::make_shared<const std::string>(server_id);
    }
    queued_.push_back({last_server_, std::move(hit)});
    // The first queued hit sets the time; later ones join its batch without moving it.
    if (!due_) {
      due_ = std::chrono::steady_clock::now() + delay_;
      wake_.notify_all();
    }
  }
  // Once stopped nothing takes the queue on time: it is taken here, so it does not grow.
  if (stopped_.load(std::memory_order_relaxed)) Take();
}

namespace {

MockHit Listed(const std::string& server_id, mockserver::Hit& hit) {
  MockHit entry;
  entry.server_id = server_id;
  entry.at = hit.at;
  entry.client = std::move(hit.client);
  entry.method = std::move(hit.method);
  entry.path = std::move(hit.path);
  entry.query = std::move(hit.query);
  entry.status = hit.status;
  entry.outcome = std::move(hit.outcome);
  entry.secure = hit.secure;
  entry.endpoint_id = std::move(hit.mock_id);
  entry.endpoint = std::move(hit.mock_name);
  entry.duration_ms =
      static_cast<double>(
          std::chrono::duration_cast<std::chrono::microseconds>(hit.duration).count()) /
      1000.0;
  entry.chaos = std::move(hit.chaos);
  return entry;
}

}  // namespace

void MockJournal::Take() const {
  std::lock_guard taking(take_mu_);
  {
    std::lock_guard lock(queue_mu_);
    taken_.swap(queued_);
  }
  if (taken_.empty()) return;
  const std::size_t count = taken_.size();
  // Only the newest hits of a take stay in the list; the older ones leave it at once, so their
  // responses are neither weighed nor kept.
  const std::size_t first_listed = count > kMockHitsKept ? count - kMockHitsKept : 0;
  // Everything that needs no journal state (media type, digest) happens before the lock.
  std::vector<MockHit> made;
  made.reserve(count);
  std::vector<std::optional<PreparedResponse>> prepared(count - first_listed);
  for (std::size_t i = 0; i < count; ++i) {
    auto& [server_id, hit] = taken_[i];
    auto& entry = made.emplace_back(Listed(*server_id, hit));
    entry.has_response_ = hit.response.has_value();
    if (hit.response && i >= first_listed) {
      prepared[i - first_listed] = bodies_.Prepare(std::move(*hit.response));
    }
  }
  // The room of a burst's queue goes once the bursts are over.
  if (taken_.capacity() > 4 * count + 64) {
    taken_ = {};
  } else {
    taken_.clear();
  }
  std::vector<std::shared_ptr<MockHit>> trimmed;  // go after the lock is released

  std::lock_guard lock(mu_);
  const bool announce = events_ && !stopped_.load(std::memory_order_relaxed);
  for (std::size_t i = 0; i < count; ++i) {
    auto& hit = made[i];
    hit.sequence = ++sequence_;
    if (i < first_listed) continue;
    auto& entry = hits_.emplace_back(announce ? std::make_shared<MockHit>(hit)
                                              : std::make_shared<MockHit>(std::move(hit)));
    if (auto& response = prepared[i - first_listed]) {
      bodies_.Keep(*response);
      entry->response_ = std::move(response->response);
    }
    if (hits_.size() > kMockHitsKept) {
      auto& oldest = trimmed.emplace_back(std::move(hits_.front()));
      hits_.pop_front();
      if (oldest->response_) bodies_.Release(*oldest->response_);
    }
  }
  for (const auto& kept : hits_) {
    if (!bodies_.OverLimit()) break;
    if (kept->response_) bodies_.Evict(*kept->response_);
  }
  if (!announce) return;
  if (pending_.empty()) {
    pending_ = std::move(made);
  } else {
    pending_.insert(pending_.end(), std::make_move_iterator(made.begin()),
                    std::make_move_iterator(made.end()));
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
    std::vector<MockHit> batch;
    {
      std::lock_guard lock(mu_);
      batch = std::exchange(pending_, {});
    }
    if (!batch.empty()) events_->Publish(MockHitsRecorded{.batch = batch});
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
  const auto dropped = [server_id](const MockHit& hit) {
    return server_id.empty() || hit.server_id == server_id;
  };
  std::lock_guard lock(mu_);
  for (const auto& hit : hits_) {
    if (dropped(*hit) && hit->response_) bodies_.Release(*hit->response_);
  }
  std::erase_if(hits_, [&](const std::shared_ptr<MockHit>& hit) { return dropped(*hit); });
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
