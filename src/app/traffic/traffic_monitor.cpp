#include "app/traffic/traffic_monitor.h"

#include <algorithm>
#include <map>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/event_hub.h"
#include "platform/memory/memory.h"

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

struct IDHash {
  std::size_t operator()(const traffic::ID& id) const {
    return std::hash<std::string>()(id.String());
  }
};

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
                               logging::Logger logger, RecorderOptions options,
                               RecorderEvents events)
    : repository_(std::move(repository)),
      logger_(std::move(logger)),
      options_(options),
      share_(options.batch),
      row_bound_(options.queue_rows),
      events_(std::move(events)) {}

void TrafficMonitor::Accept(traffic::Exchange exchange) {
  auto prepared = repository_->Prepare(exchange);
  const std::size_t size = QueuedSize(exchange) + (prepared ? prepared->Bytes() : 0);
  std::lock_guard lock(queue_mu_);
  if (done_) return;
  const bool was_short = queue_.size() < options_.batch && queued_bytes_ < options_.batch_bytes;
  queued_bytes_ += size;
  queue_.push_back({std::move(exchange), std::move(prepared), size});
  // The worker sleeps until a batch is full or its tick: only the exchange that fills a batch
  // wakes it.
  const bool full = queue_.size() >= options_.batch || queued_bytes_ >= options_.batch_bytes;
  if (was_short && full) queue_cv_.notify_one();
}

bool TrafficMonitor::Full() const {
  return queued_bytes_ >= options_.queue_bytes || queue_.size() >= row_bound_;
}

double TrafficMonitor::RoomAboveMark() const {
  const double mark = std::clamp(options_.pace_mark, 0.0, 1.0);
  auto room = [mark](std::size_t used, std::size_t bound) {
    if (used >= bound) return 0.0;
    if (mark >= 1) return 1.0;
    const double depth = static_cast<double>(used) / static_cast<double>(bound);
    return std::clamp((1 - depth) / (1 - mark), 0.0, 1.0);
  };
  return std::min(room(queue_.size(), row_bound_), room(queued_bytes_, options_.queue_bytes));
}

bool TrafficMonitor::Paced() const { return save_rate_ > 0 && RoomAboveMark() < 1; }

std::chrono::steady_clock::time_point TrafficMonitor::Now() const {
  return options_.clock ? options_.clock->Now() : std::chrono::steady_clock::now();
}

bool TrafficMonitor::WhenRoom(std::function<void()> ready) {
  std::lock_guard lock(queue_mu_);
  if (done_ || !running_) return true;
  // Behind those already waiting even when there is room: the first to wait is the first to go.
  if (waiters_.empty() && !Full() && !Paced()) return true;
  waiters_.push_back(std::move(ready));
  if (waiters_.size() == 1) {
    // Admissions are earned from the first wait on.
    pace_since_ = Now();
    pace_cv_.notify_one();
  }
  return false;
}

std::vector<TrafficMonitor::Queued> TrafficMonitor::TakePiece(bool all, std::size_t share,
                                                              Taken& taken) {
  std::vector<Queued> piece;
  const std::size_t rows = std::max<std::size_t>(options_.piece, 1);
  piece.reserve(std::min(queue_.size(), rows));
  std::size_t bytes = 0;
  while (!queue_.empty() && piece.size() < rows && bytes < options_.piece_bytes &&
         (all || (taken.rows < share && taken.bytes < options_.batch_bytes))) {
    const std::size_t size = queue_.front().size;
    queued_bytes_ -= size;
    bytes += size;
    ++taken.rows;
    taken.bytes += size;
    piece.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  return piece;
}

std::vector<std::function<void()>> TrafficMonitor::Freed(bool all) {
  std::vector<std::function<void()>> out;
  // Above the mark the pacer lets them in, unless the queue is empty.
  if (!all && !queue_.empty() && (Full() || Paced())) return out;
  // An empty queue wakes everyone: a waiter woken before that may have brought nothing.
  std::size_t count = waiters_.size();
  if (!all && !queue_.empty()) count = std::min(count, row_bound_ - queue_.size());
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(std::move(waiters_.front()));
    waiters_.pop_front();
  }
  return out;
}

std::size_t DeepQueueShare(const RecorderOptions& options, std::size_t saved,
                           std::chrono::steady_clock::duration took) {
  // A queue that stays deep is saved in larger transactions, each about batch_work long: the
  // search index then writes out its pending entries, and the log its pages, once per large
  // transaction.
  const double seconds = std::chrono::duration<double>(took).count();
  const double work = std::chrono::duration<double>(options.batch_work).count();
  const double per_second = seconds > 0 ? static_cast<double>(saved) / seconds : 0;
  const double rows = seconds > 0 ? per_second * work : static_cast<double>(options.max_batch);
  const std::size_t floor = std::max<std::size_t>(options.batch, 1);
  return std::clamp(static_cast<std::size_t>(rows), floor, std::max(options.max_batch, floor));
}

void TrafficMonitor::Pace(std::size_t saved, std::chrono::steady_clock::duration took) {
  share_ = DeepQueueShare(options_, saved, took);
  const double seconds = std::chrono::duration<double>(took).count();
  const double per_second = seconds > 0 ? static_cast<double>(saved) / seconds : 0;
  const std::size_t floor = std::max<std::size_t>(options_.batch, 1);
  // What the queue may hold follows the same pace, so that whatever is queued when a load ends
  // takes about queue_work to save; a fast store keeps the full bound.
  if (seconds > 0) {
    const double rate = save_rate_ > 0 ? save_rate_ : per_second;
    const double queued = rate * std::chrono::duration<double>(options_.queue_work).count();
    const std::size_t least = std::min(2 * floor, options_.queue_rows);
    row_bound_ = std::clamp(static_cast<std::size_t>(queued), least, options_.queue_rows);
  }
}

void TrafficMonitor::PaceLoop() {
  const auto tick = std::max<std::chrono::microseconds>(options_.pace_tick, 1us);
  std::unique_lock lock(queue_mu_);
  double credit = 0;  // admissions earned and not yet made
  while (!pacer_done_) {
    if (waiters_.empty()) {
      pace_cv_.wait(lock, [this] { return pacer_done_ || !waiters_.empty(); });
      continue;
    }
    // One admission per 1/rate, in groups no more often than a tick.
    const auto gap = std::chrono::duration<double>(save_rate_ > 0 ? 1 / save_rate_ : 0);
    const auto wait = std::max<std::chrono::steady_clock::duration>(
        tick, std::chrono::duration_cast<std::chrono::steady_clock::duration>(gap));
    pace_cv_.wait_for(lock, wait, [this] { return pacer_done_; });
    if (pacer_done_) break;
    // Credit is earned only while pacing: below the mark the worker lets everyone in, and at a
    // bound nobody goes in, so neither leaves a burst for later.
    const auto now = Now();
    if (!Paced() || Full() || waiters_.empty()) {
      pace_since_ = now;
      credit = 0;
      continue;
    }
    // At the pace of saving itself the queue would stay as deep as it is, up at its bound once a
    // burst took it there, and every commit would then hold every waiter until it ends; a little
    // slower the deeper it is brings it back to the mark, with the room above free for commits.
    credit +=
        save_rate_ * RoomAboveMark() * std::chrono::duration<double>(now - pace_since_).count();
    pace_since_ = now;
    std::size_t count = std::min(static_cast<std::size_t>(credit), waiters_.size());
    // Each brings about one exchange: never more than the row bound has room for.
    count = std::min(count, row_bound_ - std::min(row_bound_, queue_.size()));
    if (count == 0) continue;
    credit -= static_cast<double>(count);
    std::vector<std::function<void()>> ready;
    ready.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      ready.push_back(std::move(waiters_.front()));
      waiters_.pop_front();
    }
    if (waiters_.empty()) credit = 0;
    lock.unlock();
    for (auto& call : ready) call();
    lock.lock();
  }
}

void TrafficMonitor::Run(const base::Context& ctx) {
  std::jthread announcer([this] { AnnounceLoop(); });
  std::jthread pacer([this] { PaceLoop(); });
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
      share_ = options_.batch;
      if (!idle_since_) idle_since_ = now;
      // Once saving has stayed idle for a while after a load.
      if (since_return_ >= options_.batch && now - *idle_since_ >= options_.release_idle) {
        since_return_ = 0;
        lock.unlock();
        // The store's caches first, so that the pages they free are handed back too.
        repository_->ReleaseMemory();
        memory::ReturnFreedMemory();
        lock.lock();
      }
      continue;
    }
    idle_since_.reset();
    // Stopping saves the whole queue in one transaction.
    const bool all = done_;
    const std::size_t share = std::max<std::size_t>(share_, 1);
    lock.unlock();
    const auto [taken, took] = Persist(all, share);
    lock.lock();
    since_return_ += taken;
    if (queue_.size() >= options_.batch) {
      Pace(taken, took);
    } else {
      share_ = options_.batch;
    }
  }
  running_ = false;
  pacer_done_ = true;
  pace_cv_.notify_all();
  auto ready = Freed(true);
  lock.unlock();
  pacer.join();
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

// Each identifier once, where it first came, with its latest state and what was prepared of
// that state.
traffic::Piece TrafficMonitor::Collapsed(std::vector<Queued> queued) {
  traffic::Piece piece;
  piece.exchanges.reserve(queued.size());
  piece.prepared.reserve(queued.size());
  std::unordered_map<traffic::ID, std::size_t, IDHash> position;
  position.reserve(queued.size());
  for (auto& entry : queued) {
    auto [it, fresh] = position.try_emplace(entry.exchange.id, piece.exchanges.size());
    if (fresh) {
      piece.exchanges.push_back(std::move(entry.exchange));
      piece.prepared.push_back(std::move(entry.prepared));
    } else {
      piece.exchanges[it->second] = std::move(entry.exchange);
      piece.prepared[it->second] = std::move(entry.prepared);
    }
  }
  return piece;
}

TrafficMonitor::Persisted TrafficMonitor::Persist(bool all, std::size_t share) {
  std::lock_guard lock(writes_);
  auto ctx = base::Context::Background().WithTimeout(kSaveTimeout);
  Taken taken;
  // Called by the store within the transaction, each time it wrote the piece before.
  auto next = [&](traffic::Piece& piece) {
    std::vector<Queued> queued;
    std::vector<std::function<void()>> ready;
    {
      std::lock_guard queue(queue_mu_);
      queued = TakePiece(all, share, taken);
      ready = Freed(false);
    }
    for (auto& call : ready) call();
    piece = Collapsed(std::move(queued));
    return !piece.exchanges.empty();
  };
  const auto start = Now();
  auto saved = repository_->SavePulled(ctx, next);
  const auto took = Now() - start;
  if (saved && taken.rows > 0 && took > took.zero()) {
    // The pacer's rate from here on, smoothed: one transaction's rate swings threefold, and the
    // queue's bound follows it.
    std::lock_guard queue(queue_mu_);
    const double rate =
        static_cast<double>(taken.rows) / std::chrono::duration<double>(took).count();
    save_rate_ = save_rate_ > 0 ? 0.75 * save_rate_ + 0.25 * rate : rate;
  }
  if (!saved) {
    if (taken.rows == 0) {
      // A store that failed before it asked for anything loses the share it would have taken,
      // as any refused transaction does: the loop goes on, and a stop ends.
      std::vector<std::function<void()>> ready;
      {
        std::lock_guard queue(queue_mu_);
        while (!TakePiece(all, share, taken).empty()) {
        }
        ready = Freed(false);
      }
      for (auto& call : ready) call();
    }
    // Only a store that refuses the batch loses it; the count is shown with the proxy's state.
    {
      std::unique_lock counted(mu_);
      dropped_ += static_cast<std::int64_t>(taken.rows);
    }
    logger_.Error("save recorded exchanges", {{"count", taken.rows}, {"error", saved.error()}});
    SettleStreams({}, false);
    return {taken.rows, took};
  }
  SettleStreams(*saved, false);
  Announce(std::move(*saved));
  return {taken.rows, took};
}

// Listeners run on a thread of their own, so the next batch is saved while this one is
// encoded and sent; without a hub nothing is kept.
void TrafficMonitor::Announce(std::vector<traffic::Record> records) {
  if (records.empty() || !events_.hub) return;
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
  events_.hub->Publish(ExchangesRecorded{.workspace = events_.workspace, .records = records});
}

}  // namespace dravo::app
