#include "app/mockservers/mock_journal.h"

#include <algorithm>
#include <utility>

#include "mockserver/server.h"

namespace dravo::app {

MockJournal::MockJournal(std::chrono::milliseconds delay)
    : delay_(delay), timer_([this](std::stop_token stop) { Run(std::move(stop)); }) {}

MockJournal::~MockJournal() { Stop(); }

void MockJournal::Subscribe(MockHitsListener listener) {
  std::lock_guard lock(mu_);
  listeners_.push_back(std::move(listener));
}

void MockJournal::Record(std::string_view server_id, const mockserver::Hit& hit) {
  // Everything that needs no journal state (copies, media type, digest) happens before the lock.
  std::optional<PreparedResponse> prepared;
  if (hit.response) prepared = bodies_.Prepare(*hit.response);
  auto entry = std::make_shared<MockHit>();
  entry->server_id = std::string(server_id);
  entry->at = hit.at;
  entry->client = hit.client;
  entry->method = hit.method;
  entry->path = hit.path;
  entry->query = hit.query;
  entry->status = hit.status;
  entry->outcome = hit.outcome;
  entry->secure = hit.secure;
  entry->endpoint_id = hit.mock_id;
  entry->endpoint = hit.mock_name;
  entry->duration_ms =
      static_cast<double>(
          std::chrono::duration_cast<std::chrono::microseconds>(hit.duration).count()) /
      1000.0;
  entry->chaos = hit.chaos;
  if (prepared) entry->response_ = prepared->response;
  std::shared_ptr<MockHit> trimmed;  // goes after the lock is released

  std::lock_guard lock(mu_);
  entry->sequence = ++sequence_;
  if (prepared) bodies_.Keep(*prepared);
  hits_.push_back(entry);
  if (hits_.size() > kMockHitsKept) {
    trimmed = std::move(hits_.front());
    hits_.pop_front();
    if (trimmed->response_) bodies_.Release(*trimmed->response_);
  }
  for (const auto& kept : hits_) {
    if (!bodies_.OverLimit()) break;
    if (kept->response_) bodies_.Evict(*kept->response_);
  }
  if (stopped_) return;
  pending_.push_back(std::move(entry));
  // The first pending hit sets the time; later ones join its batch without moving it.
  if (!due_) {
    due_ = std::chrono::steady_clock::now() + delay_;
    wake_.notify_all();
  }
}

void MockJournal::Run(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (wake_.wait(lock, stop, [this] { return due_.has_value(); })) {
    const auto due = *due_;
    wake_.wait_until(lock, stop, due, [] { return false; });
    if (stop.stop_requested()) return;
    auto taken = std::exchange(pending_, {});
    due_.reset();
    if (taken.empty()) continue;
    auto listeners = listeners_;
    lock.unlock();
    std::vector<MockHit> batch;
    batch.reserve(taken.size());
    for (const auto& hit : taken) batch.push_back(*hit);
    taken.clear();
    for (const auto& listener : listeners) listener(batch);
    lock.lock();
  }
}

std::vector<MockHit> MockJournal::List() const {
  std::vector<MockHit> out;
  std::lock_guard lock(mu_);
  out.reserve(hits_.size());
  for (const auto& hit : hits_) out.push_back(*hit);
  return out;
}

void MockJournal::Reset(std::string_view server_id) {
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
    due_.reset();
    pending_.clear();
  }
  timer_.request_stop();
  // A listener may stop the journal from the timer thread, which cannot wait for itself; the
  // destructor's call joins it then.
  if (timer_.joinable() && timer_.get_id() != std::this_thread::get_id()) timer_.join();
}

}  // namespace dravo::app
