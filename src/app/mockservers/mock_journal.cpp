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

namespace {

// Threads spread over the shards in the order they first record.
std::size_t ThisThreadsShard() {
  static std::atomic<std::size_t> next = 0;
  thread_local const std::size_t mine = next.fetch_add(1, std::memory_order_relaxed);
  return mine;
}

bool Hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Cuts the texts a request brings to kMockHitTextLimit, short of a code point or a percent
// escape the limit would split (half an escape reads as other text); true when one was longer.
// A cut text takes a string of its own, so that the long one goes at once, on the thread that
// made it.
bool CutTexts(mockserver::Hit& hit) {
  bool cut = false;
  for (std::string* text : {&hit.method, &hit.path, &hit.query}) {
    if (text->size() <= kMockHitTextLimit) continue;
    std::size_t end = kMockHitTextLimit;
    for (int back = 0; back < 3 && (static_cast<unsigned char>((*text)[end]) & 0xC0) == 0x80;
         ++back) {
      --end;
    }
    // An escape that begins one or two bytes before the end goes whole; its '%' is a code point
    // of its own, so the cut stays between code points.
    for (std::size_t start : {end - 2, end - 1}) {
      if (start + 2 < text->size() && (*text)[start] == '%' && Hex((*text)[start + 1]) &&
          Hex((*text)[start + 2])) {
        end = start;
        break;
      }
    }
    *text = text->substr(0, end);
    cut = true;
  }
  return cut;
}

std::int64_t TextBytes(const MockHit& hit) {
  return static_cast<std::int64_t>(hit.server_id.size() + hit.client.size() + hit.method.size() +
                                   hit.path.size() + hit.query.size() + hit.outcome.size() +
                                   hit.endpoint_id.size() + hit.endpoint.size());
}

// Copied rather than moved: the request thread that overwrites the queued hit frees what it
// allocated, and the journal's thread frees its own copies.
MockHit Listed(const std::string& server_id, const mockserver::Hit& hit, bool cut) {
  MockHit entry;
  entry.server_id = server_id;
  entry.at = hit.at;
  entry.client = hit.client;
  entry.method = hit.method;
  entry.path = hit.path;
  entry.query = hit.query;
  entry.cut = cut;
  entry.status = hit.status;
  entry.outcome = hit.outcome;
  entry.secure = hit.secure;
  entry.endpoint_id = hit.mock_id;
  entry.endpoint = hit.mock_name;
  entry.duration_ms =
      static_cast<double>(
          std::chrono::duration_cast<std::chrono::microseconds>(hit.duration).count()) /
      1000.0;
  entry.chaos = hit.chaos;
  return entry;
}

}  // namespace

void MockJournal::Record(std::string_view server_id, mockserver::Hit hit) {
  const bool cut = CutTexts(hit);
  Shard& shard = shards_[ThisThreadsShard() % kShards];
  bool take_soon = false;
  {
    std::lock_guard lock(shard.mu);
    if (!shard.last_server || *shard.last_server != server_id) {
      shard.last_server = std::make_shared<const std::string>(server_id);
    }
    if (shard.count == kShardRoom) {
      // The journal's thread is behind: the hit goes (on this thread, after the lock), counted.
      auto counted = std::ranges::find_if(
          shard.dropped, [&](const auto& dropped) { return *dropped.first == server_id; });
      if (counted == shard.dropped.end()) {
        shard.dropped.emplace_back(shard.last_server, 1);
      } else {
        ++counted->second;
      }
      return;
    }
    // Taken under the shard's lock, so that a take, which holds every shard's lock at once,
    // finds every hit up to some ticket and none after.
    Queued& entry = shard.count < shard.entries.size() ? shard.entries[shard.count]
                                                       : shard.entries.emplace_back();
    entry.ticket = tickets_.fetch_add(1, std::memory_order_relaxed);
    entry.server_id = shard.last_server;
    entry.hit = std::move(hit);
    entry.cut = cut;
    take_soon = ++shard.count == kShardTakeAt;
  }
  if (take_soon) {
    std::lock_guard lock(due_mu_);
    take_soon_ = true;
    wake_.notify_all();
  }
  // The first hit after a take sets the batch's time; later ones join it without moving it.
  if (!armed_.load() && !armed_.exchange(true)) {
    std::lock_guard lock(due_mu_);
    due_ = std::chrono::steady_clock::now() + delay_;
    wake_.notify_all();
  }
  // Once stopped nothing takes the queue on time: it is taken here, so it does not grow.
  if (stopped_.load(std::memory_order_relaxed)) Take();
}

std::size_t MockJournal::Take() const {
  std::lock_guard taking(take_mu_);
  std::size_t count = 0;
  bool dropped = false;
  // The queues of idle shards, whose room goes after the locks.
  std::array<std::vector<Queued>, kShards> idle;
  {
    std::array<std::unique_lock<std::mutex>, kShards> locks;
    for (std::size_t i = 0; i < kShards; ++i) locks[i] = std::unique_lock(shards_[i].mu);
    for (std::size_t i = 0; i < kShards; ++i) {
      std::swap(taken_[i].entries, shards_[i].entries);
      taken_[i].count = std::exchange(shards_[i].count, 0);
      count += taken_[i].count;
      if (!shards_[i].dropped.empty()) {
        std::swap(taken_[i].dropped, shards_[i].dropped);
        dropped = true;
      }
    }
    if (count == 0) {
      for (std::size_t i = 0; i < kShards; ++i) idle[i] = std::move(shards_[i].entries);
    }
  }
  if (count == 0) {
    for (auto& taken : taken_) taken.entries = {};
    if (!dropped) return 0;
  }
  // Only the newest hits of a take stay in the list; the older ones leave it at once, so they
  // are only numbered: neither copied nor weighed nor kept.
  const std::size_t first_listed = count > kMockHitsKept ? count - kMockHitsKept : 0;
  // Everything that needs no journal state (media type, digest) happens before the lock.
  std::vector<MockHit> made;
  made.reserve(count - first_listed);
  std::vector<std::optional<PreparedResponse>> prepared(count - first_listed);
  std::array<std::size_t, kShards> next{};
  // The hits that leave at once still count for their servers.
  Dropped unlisted;
  for (std::size_t i = 0; i < count; ++i) {
    // The shards' queues are each in ticket order: the lowest ticket at their heads comes next.
    std::size_t from = kShards;
    for (std::size_t s = 0; s < kShards; ++s) {
      if (next[s] == taken_[s].count) continue;
      if (from == kShards ||
          taken_[s].entries[next[s]].ticket < taken_[from].entries[next[from]].ticket) {
        from = s;
      }
    }
    auto& [ticket, server_id, hit, cut] = taken_[from].entries[next[from]++];
    if (i < first_listed) {
      // A waiting entry must not hold a body.
      if (hit.response) hit.response->body.reset();
      if (unlisted.empty() || unlisted.back().first != server_id) {
        unlisted.emplace_back(server_id, 1);
      } else {
        ++unlisted.back().second;
      }
      continue;
    }
    auto& entry = made.emplace_back(Listed(*server_id, hit, cut));
    entry.has_response_ = hit.response.has_value();
    if (hit.response) prepared[i - first_listed] = bodies_.Prepare(std::move(*hit.response));
  }
  // The queues keep their room while hits come, however many a take finds: a queue that grew
  // again after each smaller take would move its entries under its lock on a request thread.
  // The room goes when a take finds every queue idle.
  std::vector<std::shared_ptr<MockHit>> trimmed;  // go after the lock is released

  std::lock_guard lock(mu_);
  for (auto& taken : taken_) {
    for (const auto& [server_id, hits] : taken.dropped) not_kept_[*server_id] += hits;
    taken.dropped.clear();
  }
  if (dropped) not_kept_changed_ = true;
  const bool announce = events_ && !stopped_.load(std::memory_order_relaxed);
  sequence_ += static_cast<std::int64_t>(first_listed);
  for (const auto& [server_id, hits] : unlisted) Numbered(*server_id) += hits;
  for (std::size_t i = 0; i < made.size(); ++i) {
    auto& hit = made[i];
    hit.sequence = ++sequence_;
    hit.server_sequence = ++Numbered(hit.server_id);
    auto& entry = hits_.emplace_back(announce ? std::make_shared<MockHit>(hit)
                                              : std::make_shared<MockHit>(std::move(hit)));
    hit_bytes_ += TextBytes(*entry);
    if (auto& response = prepared[i]) {
      bodies_.Keep(*response);
      entry->response_ = std::move(response->response);
    }
    while (hits_.size() > kMockHitsKept || hit_bytes_ > kMockHitTextsLimit) {
      trimmed.push_back(PopOldest());
    }
  }
  for (const auto& kept : hits_) {
    if (!bodies_.OverLimit()) break;
    if (kept->response_) bodies_.Evict(*kept->response_);
  }
  if (!announce) return count;
  // No more than the list holds: what a batch brings beyond it would leave the list at once.
  pending_.insert(pending_.end(), std::make_move_iterator(made.begin()),
                  std::make_move_iterator(made.end()));
  while (pending_.size() > kMockHitsKept) pending_.pop_front();
  return count;
}

std::shared_ptr<MockHit> MockJournal::PopOldest() const {
  auto oldest = std::move(hits_.front());
  hits_.pop_front();
  hit_bytes_ -= TextBytes(*oldest);
  if (oldest->response_) bodies_.Release(*oldest->response_);
  return oldest;
}

std::int64_t& MockJournal::Numbered(std::string_view server_id) const {
  auto at = numbered_.find(server_id);
  if (at == numbered_.end()) at = numbered_.emplace(std::string(server_id), 0).first;
  return at->second;
}

std::vector<MockHitsNotKept> MockJournal::NotKeptLocked() const {
  std::vector<MockHitsNotKept> out;
  out.reserve(not_kept_.size());
  for (const auto& [server_id, count] : not_kept_) {
    out.push_back({.server_id = server_id, .count = count});
  }
  return out;
}

void MockJournal::Run(std::stop_token stop) {
  std::unique_lock due(due_mu_);
  while (wake_.wait(due, stop, [this] { return due_.has_value() || take_soon_; })) {
    // A filling queue is taken at once; the batch still goes out when it is due.
    if (!take_soon_) wake_.wait_until(due, stop, *due_, [this] { return take_soon_; });
    if (stop.stop_requested()) return;
    if (std::exchange(take_soon_, false) && (!due_ || std::chrono::steady_clock::now() < *due_)) {
      due.unlock();
      Take();
      due.lock();
      continue;
    }
    if (!due_) continue;
    due_.reset();
    armed_ = false;
    due.unlock();
    const std::size_t taken = Take();
    std::vector<MockHit> batch;
    std::optional<std::vector<MockHitsNotKept>> not_kept;
    {
      std::lock_guard lock(mu_);
      batch.assign(std::make_move_iterator(pending_.begin()),
                   std::make_move_iterator(pending_.end()));
      pending_.clear();
      if (std::exchange(not_kept_changed_, false)) not_kept = NotKeptLocked();
    }
    if (events_ && (!batch.empty() || not_kept)) {
      events_->Publish(
          MockHitsRecorded{.batch = batch, .not_kept = not_kept ? &*not_kept : nullptr});
    }
    due.lock();
    // One more take a delay after a batch: it brings the hits that came meanwhile, or finds the
    // queues idle and lets the room of the last burst go.
    if (taken > 0 && !due_) {
      armed_ = true;
      due_ = std::chrono::steady_clock::now() + delay_;
    }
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

std::vector<MockHitsNotKept> MockJournal::NotKept() const {
  Take();
  std::lock_guard lock(mu_);
  return NotKeptLocked();
}

void MockJournal::Reset(std::string_view server_id) {
  Take();
  const auto dropped = [server_id](const MockHit& hit) {
    return server_id.empty() || hit.server_id == server_id;
  };
  std::lock_guard lock(mu_);
  const std::size_t counted = not_kept_.size();
  std::erase_if(not_kept_, [server_id](const auto& entry) {
    return server_id.empty() || entry.first == server_id;
  });
  if (not_kept_.size() != counted) not_kept_changed_ = true;
  std::erase_if(numbered_, [server_id](const auto& entry) {
    return server_id.empty() || entry.first == server_id;
  });
  for (const auto& hit : hits_) {
    if (!dropped(*hit)) continue;
    hit_bytes_ -= TextBytes(*hit);
    if (hit->response_) bodies_.Release(*hit->response_);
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
    std::lock_guard lock(due_mu_);
    due_.reset();
  }
  timer_.request_stop();
  // A listener may stop the journal from the timer thread, which cannot wait for itself; the
  // destructor's call joins it then.
  if (timer_.joinable() && timer_.get_id() != std::this_thread::get_id()) timer_.join();
}

}  // namespace dravo::app
