#include "app/traffic_monitor.h"

#include <map>
#include <utility>

namespace dravo::app {

using namespace std::chrono_literals;

namespace {
// A batch handed over while the session stops is still saved, within this limit.
constexpr auto kSaveTimeout = 10s;
// Stream totals wait this long for their exchange's batch; the queue is saved far sooner.
constexpr auto kStreamWait = 30s;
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
  {
    std::lock_guard lock(queue_mu_);
    if (done_) return;
    if (queue_.size() < options_.queue) {
      queue_.push_back(std::move(exchange));
      queue_cv_.notify_one();
      return;
    }
  }
  std::int64_t dropped;
  {
    std::unique_lock lock(mu_);
    dropped = ++dropped_;
  }
  if (dropped % 100 == 1) {
    logger_.Warn("recording queue overflowed, some exchanges not saved", {{"dropped", dropped}});
  }
}

void TrafficMonitor::Run(const base::Context& ctx) {
  std::vector<traffic::Exchange> buffer;
  buffer.reserve(options_.batch);
  auto flush = [&] {
    if (buffer.empty()) return;
    std::vector<traffic::Exchange> batch;
    batch.reserve(options_.batch);
    batch.swap(buffer);
    Persist(std::move(batch));
  };
  auto tick = std::chrono::steady_clock::now() + options_.flush;
  std::unique_lock lock(queue_mu_);
  while (true) {
    auto deadline = tick;
    if (ctx.deadline() && *ctx.deadline() < deadline) deadline = *ctx.deadline();
    queue_cv_.wait_until(lock, ctx.token(), deadline, [&] { return !queue_.empty() || done_; });
    if (ctx.Done()) {
      // Only what was already taken from the queue is saved.
      lock.unlock();
      flush();
      break;
    }
    if (done_) {
      while (!queue_.empty()) {
        buffer.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
      lock.unlock();
      flush();
      break;
    }
    if (!queue_.empty()) {
      buffer.push_back(std::move(queue_.front()));
      queue_.pop_front();
      if (buffer.size() >= options_.batch) {
        lock.unlock();
        flush();
        lock.lock();
      }
      continue;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= tick) {
      tick = now + options_.flush;
      if (!buffer.empty()) {
        lock.unlock();
        flush();
        lock.lock();
      }
    }
  }
  {
    // Nothing is queued any more: totals still waiting have no exchange to go to.
    std::lock_guard lock(writes_);
    SettleStreams({}, true);
    streams_closed_ = true;
  }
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
      logger_.Warn("save connection summary", {{"exchange", it->first.String()},
                                               {"error", saved.error()}});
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
    logger_.Error("save recorded exchanges", {{"count", count}, {"error", saved.error()}});
    SettleStreams({}, false);
    return;
  }
  SettleStreams(*saved, false);
  Notify(*saved);
}

void TrafficMonitor::Notify(const std::vector<traffic::Record>& records) {
  if (records.empty()) return;
  std::vector<BatchListener> listeners;
  {
    std::shared_lock lock(mu_);
    listeners = listeners_;
  }
  for (const auto& listener : listeners) listener(records);
}

}  // namespace dravo::app
