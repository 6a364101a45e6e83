#include "app/traffic/traffic_monitor.h"

#include <algorithm>
#include <map>
#include <thread>
#include <utility>

namespace dravo::app {

using namespace std::chrono_literals;

namespace {
// A batch handed over while the session stops is still saved, within this limit.
constexpr auto kSaveTimeout = 10s;
// Stream totals wait this long for their exchange's batch; the queue is saved far sooner.
constexpr auto kStreamWait = 30s;

// What a queued exchange holds in memory, near enough to bound the queue: the bodies kept in
// it, its header lines and a share for everything else.
std::size_t HeaderBytes(const traffic::Header& header) {
  std::size_t size = 0;
  for (const auto& [name, values] : header) {
    for (const auto& value : values) size += name.size() + value.size() + 32;
  }
  return size;
}

std::size_t QueuedSize(const traffic::Exchange& e) {
  std::size_t size = 1024 + e.request.body.inline_bytes.size() + HeaderBytes(e.request.headers);
  for (const auto* response : {&e.response, &e.upstream}) {
    if (!*response) continue;
    size += (*response)->body.inline_bytes.size() + HeaderBytes((*response)->headers) +
            HeaderBytes((*response)->trailers);
  }
  return size;
}
}  // namespace

std::vector<traffic::Exchange> CollapseRepeats(std::vector<traffic::Exchange> batch) {
  std::vector<traffic::Exchange> out;
  out.reserve(batch.size());
  std::map<traffic::ID, std::size_t> position;
  for (auto& exchange : batch) {
    auto [it, fresh] = position.try_emplace(exchange.id, out.size());
    if (fresh) {
      out.push_back(std::move(exchange));
    } else {
      out[it->second] = std::move(exchange);
    }
  }
  return out;
}

TrafficMonitor::TrafficMonitor(std::shared_ptr<traffic::Repository> repository,
                               logging::Logger logger, RecorderOptions options)
    : repository_(std::move(repository)), logger_(std::move(logger)), options_(options) {}

void TrafficMonitor::Accept(traffic::Exchange exchange) {
  std::lock_guard lock(queue_mu_);
  if (done_) return;
  const bool was_short = queue_.size() < options_.batch && queued_bytes_ < options_.batch_bytes;
  queued_bytes_ += QueuedSize(exchange);
  queue_.push_back(std::move(exchange));
  // The worker sleeps until a batch is full or its tick: only the exchange that fills a batch
  // wakes it.
  const bool full = queue_.size() >= options_.batch || queued_bytes_ >= options_.batch_bytes;
  if (was_short && full) queue_cv_.notify_one();
}

bool TrafficMonitor::WhenRoom(std::function<void()> ready) {
  std::lock_guard lock(queue_mu_);
  if (done_ || !running_ || queued_bytes_ < options_.queue_bytes) return true;
  waiters_.push_back(std::move(ready));
  return false;
}

std::vector<traffic::Exchange> TrafficMonitor::Take(bool all) {
  std::vector<traffic::Exchange> batch;
  batch.reserve(all ? queue_.size() : std::min(queue_.size(), options_.batch));
  std::size_t bytes = 0;
  while (!queue_.empty() &&
         (all || (batch.size() < options_.batch && bytes < options_.batch_bytes))) {
    const std::size_t size = QueuedSize(queue_.front());
    bytes += size;
    queued_bytes_ -= size;
    batch.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  return batch;
}

std::vector<std::function<void()>> TrafficMonitor::Freed(bool all) {
  std::vector<std::function<void()>> out;
  if (all || queued_bytes_ < options_.queue_bytes) out.swap(waiters_);
  return out;
}

void TrafficMonitor::Run(const base::Context& ctx) {
  std::jthread announcer([this] { AnnounceLoop(); });
  auto tick = std::chrono::steady_clock::now() + options_.flush;
  std::unique_lock lock(queue_mu_);
  while (true) {
    auto deadline = tick;
    if (ctx.deadline() && *ctx.deadline() < deadline) deadline = *ctx.deadline();
    queue_cv_.wait_until(lock, ctx.token(), deadline, [&] {
      return done_ || queue_.size() >= options_.batch || queued_bytes_ >= options_.batch_bytes;
    });
    // Cancelled: what is still queued stays unsaved.
    if (ctx.Done()) break;
    const bool full = queue_.size() >= options_.batch || queued_bytes_ >= options_.batch_bytes;
    const auto now = std::chrono::steady_clock::now();
    if (!done_ && !full && now < tick) continue;
    if (now >= tick) tick = now + options_.flush;
    if (queue_.empty()) {
      if (done_) break;
      continue;
    }
    // Stopping saves the whole queue at once.
    auto batch = Take(done_);
    auto ready = Freed(false);
    lock.unlock();
    for (auto& call : ready) call();
    Persist(std::move(batch));
    lock.lock();
  }
  running_ = false;
  auto ready = Freed(true);
  lock.unlock();
  for (auto& call : ready) call();
  {
    // Nothing is queued any more: totals still waiting have no exchange to go to.
    std::lock_guard writes(writes_);
    SettleStreams({}, true);
    streams_closed_ = true;
  }
  {
    std::lock_guard announce(announce_mu_);
    announce_done_ = true;
    announce_cv_.notify_all();
  }
  announcer.join();
  std::lock_guard stopped(stopped_mu_);
  stopped_ = true;
  stopped_cv_.notify_all();
}

void TrafficMonitor::Stop() {
  std::call_once(once_, [this] {
    std::lock_guard lock(queue_mu_);
    done_ = true;
    queue_cv_.notify_all();
  });
  std::unique_lock lock(stopped_mu_);
  stopped_cv_.wait(lock, [this] { return stopped_; });
}

std::int64_t TrafficMonitor::Dropped() const {
  std::shared_lock lock(mu_);
  return dropped_;
}

std::function<void()> TrafficMonitor::Subscribe(BatchListener listener) {
  std::size_t position;
  {
    std::unique_lock lock(mu_);
    position = listeners_.size();
    listeners_.push_back(std::move(listener));
  }
  return [this, position] {
    std::unique_lock lock(mu_);
    if (position < listeners_.size()) listeners_[position] = [](const auto&) {};
  };
}

l10n::Result<void> TrafficMonitor::SetBookmark(const base::Context& ctx,
                                               const std::vector<traffic::ID>& ids,
                                               const traffic::Bookmark& bookmark) {
  std::lock_guard lock(writes_);
  return repository_->SetBookmark(ctx, ids, bookmark);
}

l10n::Result<std::vector<std::string>> TrafficMonitor::Delete(const base::Context& ctx,
                                                              const std::vector<traffic::ID>& ids,
                                                              const traffic::Origin& origin) {
  std::lock_guard lock(writes_);
  return repository_->Delete(ctx, ids, origin);
}

l10n::Result<void> TrafficMonitor::SaveStream(const base::Context& ctx, const traffic::ID& id,
                                              const traffic::Stream& stream) {
  std::lock_guard lock(writes_);
  auto saved = repository_->SaveStream(ctx, id, stream);
  if (!saved) return std::unexpected(saved.error());
  if (*saved) return {};
  if (streams_closed_) {
    logger_.Warn("connection summary matched no exchange", {{"exchange", id.String()}});
    return {};
  }
  // Under writes_ no batch is being saved: the exchange is still queued, or never will be.
  pending_streams_[id] = {stream, std::chrono::steady_clock::now()};
  return {};
}

void TrafficMonitor::SettleStreams(const std::vector<traffic::Record>& records, bool last) {
  if (pending_streams_.empty()) return;
  auto ctx = base::Context::Background().WithTimeout(kSaveTimeout);
  for (const auto& record : records) {
    auto it = pending_streams_.find(record.exchange.id);
    if (it == pending_streams_.end()) continue;
    auto saved = repository_->SaveStream(ctx, it->first, it->second.stream);
    if (!saved) {
      logger_.Warn("save connection summary",
                   {{"exchange", it->first.String()}, {"error", saved.error()}});
    } else if (!*saved) {
      logger_.Warn("connection summary matched no exchange", {{"exchange", it->first.String()}});
    }
    pending_streams_.erase(it);
  }
  const auto now = std::chrono::steady_clock::now();
  for (auto it = pending_streams_.begin(); it != pending_streams_.end();) {
    if (!last && now - it->second.since < kStreamWait) {
      ++it;
      continue;
    }
    logger_.Warn("connection summary matched no exchange", {{"exchange", it->first.String()}});
    it = pending_streams_.erase(it);
  }
}

void TrafficMonitor::Persist(std::vector<traffic::Exchange> batch) {
  std::lock_guard lock(writes_);
  auto ctx = base::Context::Background().WithTimeout(kSaveTimeout);
  const std::size_t count = batch.size();
  auto saved = repository_->SaveBatch(ctx, CollapseRepeats(std::move(batch)));
  if (!saved) {
    // Only a store that refuses the batch loses it; the count is shown with the proxy's state.
    {
      std::unique_lock counted(mu_);
      dropped_ += static_cast<std::int64_t>(count);
    }
    logger_.Error("save recorded exchanges", {{"count", count}, {"error", saved.error()}});
    SettleStreams({}, false);
    return;
  }
  SettleStreams(*saved, false);
  Announce(std::move(*saved));
}

// Listeners run on a thread of their own, so the next batch is saved while this one is
// encoded and sent; with nobody listening nothing is kept.
void TrafficMonitor::Announce(std::vector<traffic::Record> records) {
  if (records.empty()) return;
  {
    std::shared_lock lock(mu_);
    if (listeners_.empty()) return;
  }
  std::lock_guard lock(announce_mu_);
  announcements_.push_back(std::move(records));
  announce_cv_.notify_one();
}

void TrafficMonitor::AnnounceLoop() {
  std::unique_lock lock(announce_mu_);
  while (true) {
    announce_cv_.wait(lock, [this] { return announce_done_ || !announcements_.empty(); });
    if (announcements_.empty()) return;
    auto records = std::move(announcements_.front());
    announcements_.pop_front();
    lock.unlock();
    Notify(records);
    lock.lock();
  }
}

void TrafficMonitor::Notify(const std::vector<traffic::Record>& records) {
  std::vector<BatchListener> listeners;
  {
    std::shared_lock lock(mu_);
    listeners = listeners_;
  }
  for (const auto& listener : listeners) listener(records);
}

}  // namespace dravo::app
