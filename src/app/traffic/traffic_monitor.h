#pragma once

// The recorder between the proxy and the workspace database: the proxy's threads queue each
// exchange without waiting, one worker saves what is queued in transactions sized by the queue
// and another announces every saved batch. The queue is bounded by bytes and by rows: above
// either bound a producer that asks for room waits (WhenRoom), behind those already waiting,
// instead of its exchanges being dropped. The worker takes a transaction's share out of the
// queue in small pieces while it writes, so room opens at the pace of saving, not once per
// transaction. While the queue is deeper than a mark (half its bounds) producers that ask for
// room all wait their turn and a pacer lets them go one by one at the pace of saving, slowed the
// deeper the queue is past the mark, down to none at a bound: the queue is drawn back to the mark
// instead of staying wherever a burst left it, so the room above the mark absorbs the stalls of
// commits and every wait is about as long as the others. Bookmarking and deletion go through the
// recorder too, so they never interleave with a batch save.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "app/traffic/listeners.h"
#include "base/context.h"
#include "domain/traffic/repository.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"

namespace dravo::base {
class EventHub;
}  // namespace dravo::base

namespace dravo::app {

// Where the recorder reads the time for pacing; tests drive their own.
class RecorderClock {
 public:
  virtual ~RecorderClock() = default;
  virtual std::chrono::steady_clock::time_point Now() const = 0;
};

struct RecorderOptions {
  // Queued bytes, or exchanges, at which WhenRoom makes its caller wait.
  std::size_t queue_bytes = 64 << 20;
  std::size_t queue_rows = 32768;
  // Once a load kept the queue deep, it also holds at most about this much saving at the pace of
  // recent transactions (at least two batches): the end of a load is saved soon after it.
  std::chrono::milliseconds queue_work{300};
  // A transaction's share of the queue: this many exchanges wake the worker before its tick and
  // make a transaction while saving keeps up. When the queue stays deep, transactions grow to
  // about `batch_work` of saving, up to `max_batch` exchanges; always at most about
  // `batch_bytes`. Each commit and its checkpoint cost about as much as a few thousand rows, so
  // a sustained load is saved near the rate of one long transaction only in transactions of
  // several thousand. A transaction ends as soon as the queue is empty, so the end of a load
  // waits for what the queue holds (`queue_work`) and a commit, whatever `batch_work` is.
  std::size_t batch = 2048;
  std::size_t max_batch = 32768;
  std::chrono::milliseconds batch_work{600};
  std::size_t batch_bytes = 32 << 20;
  // What the transaction takes out of the queue at a time, and the room it frees then.
  std::size_t piece = 256;
  std::size_t piece_bytes = 1 << 20;
  // The longest an exchange waits for others to share its transaction.
  std::chrono::milliseconds flush{60};
  // How long saving stays idle after a load before the memory it freed is handed back: handing
  // back locks the allocator's arenas while it walks them, which stalls every thread that
  // allocates meanwhile, so it waits for the load to be over rather than for a pause in it, and
  // for the reads that the last announcements bring (the traffic page's list and tree come
  // within a second), whose pages would otherwise stay in the readers' caches.
  std::chrono::milliseconds release_idle{2000};
  // Above this share of its bounds the queue lets waiting producers in at the pace of saving,
  // less the deeper it is, instead of as soon as there is room.
  double pace_mark = 0.5;
  // How often the pacer lets a group in, at the most.
  std::chrono::microseconds pace_tick{1000};
  // The clock that measures the pace and paces admissions; steady_clock when null.
  const RecorderClock* clock = nullptr;
};

// Where the recorder announces what it saved (as ExchangesRecorded), and for which workspace.
// Without a hub nothing is announced, and nothing is kept for it.
struct RecorderEvents {
  std::shared_ptr<base::EventHub> hub;
  std::string workspace;
};

class TrafficMonitor {
 public:
  TrafficMonitor(std::shared_ptr<traffic::Repository> repository, logging::Logger logger,
                 RecorderOptions options = {}, RecorderEvents events = {});
  TrafficMonitor(const TrafficMonitor&) = delete;
  TrafficMonitor& operator=(const TrafficMonitor&) = delete;

  // Queues the exchange whatever the queue holds; never waits. The store's work ahead of saving
  // (encoding) is done here, on the caller's thread. After Stop it drops the exchange without
  // counting it.
  void Accept(traffic::Exchange exchange);
  // True when the queue is below its mark (or, before any pace is known, its bounds) and nobody
  // waits for room, or the recorder has stopped. Otherwise false, and `ready` is called once,
  // from a thread of the recorder, when its turn comes: at the pace of saving, slower the deeper
  // the queue, while it is above its mark, as soon as there is room below it, or when the
  // recorder stops. Waiting callers are called in the order they came.
  bool WhenRoom(std::function<void()> ready);
  // The recording loop; returns when stopped or when the context ends. Call it once.
  void Run(const base::Context& ctx);
  // Has Run save everything queued and return, and waits for that; safe to call again.
  void Stop();
  // Exchanges lost because the store refused to save them.
  std::int64_t Dropped() const;

  l10n::Result<void> SetBookmark(const base::Context& ctx, const std::vector<traffic::ID>& ids,
                                 const traffic::Bookmark& bookmark);
  l10n::Result<std::vector<std::string>> Delete(const base::Context& ctx,
                                                const std::vector<traffic::ID>& ids,
                                                const traffic::Origin& origin);
  // Sets the totals of a WebSocket exchange. A short stream ends while its exchange still waits
  // for its batch: the totals are kept and written right after that batch is saved. Totals that
  // no saved exchange took within the wait, or by Stop, are logged.
  l10n::Result<void> SaveStream(const base::Context& ctx, const traffic::ID& id,
                                const traffic::Stream& stream);

 private:
  struct PendingStream {
    traffic::Stream stream;
    std::chrono::steady_clock::time_point since;
  };
  void SettleStreams(const std::vector<traffic::Record>& records, bool last);
  struct Queued {
    traffic::Exchange exchange;
    traffic::Prepared prepared;
    std::size_t size = 0;  // QueuedSize
  };
  // What a transaction took out of the queue so far.
  struct Taken {
    std::size_t rows = 0;
    std::size_t bytes = 0;
  };
  // The next piece of a transaction that may take `share` exchanges (the whole queue when
  // `all`); none once the share is taken or the queue is empty. queue_mu_ is held.
  std::vector<Queued> TakePiece(bool all, std::size_t share, Taken& taken);
  static traffic::Piece Collapsed(std::vector<Queued> queued);
  bool Full() const;  // the queue is at a bound; queue_mu_ is held
  // Above the mark with a pace known: waiting producers go in at the pacer's rate only.
  bool Paced() const;  // queue_mu_ is held
  // The share of the room between the mark and a bound still free, the smaller of rows and
  // bytes: 1 at the mark and below, 0 at a bound. queue_mu_ is held.
  double RoomAboveMark() const;
  // The first waiters, as many as the queue has room for (each brings about one exchange),
  // when it is below its bounds; all of them when `all` or the queue is empty. queue_mu_ is held.
  std::vector<std::function<void()>> Freed(bool all);
  struct Persisted {
    std::size_t rows = 0;  // taken from the queue
    std::chrono::steady_clock::duration took{};
  };
  // Saves one transaction, taking it from the queue piece by piece.
  Persisted Persist(bool all, std::size_t share);
  // The next transaction's share while the queue stays deep, from the last save's pace, and the
  // queue's bound from the smoothed pace.
  void Pace(std::size_t saved, std::chrono::steady_clock::duration took);
  // Lets waiting producers in at save_rate_ times RoomAboveMark while Paced, until pacer_done_.
  void PaceLoop();
  std::chrono::steady_clock::time_point Now() const;
  void Announce(std::vector<traffic::Record> records);
  void AnnounceLoop();
  void Notify(const std::vector<traffic::Record>& records);

  std::shared_ptr<traffic::Repository> repository_;
  logging::Logger logger_;
  const RecorderOptions options_;

  std::mutex queue_mu_;
  std::condition_variable_any queue_cv_;
  std::deque<Queued> queue_;
  std::size_t queued_bytes_ = 0;
  std::deque<std::function<void()>> waiters_;
  std::size_t share_;             // exchanges the next transaction may take
  std::size_t row_bound_;         // queue_rows, or less from the pace of saving
  std::size_t since_return_ = 0;  // exchanges saved since memory was last handed back
  // Since when the queue was found empty at every tick; none while it holds exchanges.
  std::optional<std::chrono::steady_clock::time_point> idle_since_;
  double save_rate_ = 0;  // exchanges a second, smoothed over transactions; 0 until known
  std::condition_variable pace_cv_;
  bool pacer_done_ = false;
  std::chrono::steady_clock::time_point pace_since_;  // the pacer's credit is earned up to here
  bool done_ = false;                                 // Stop was called
  bool running_ = true;                               // Run has not ended
  std::mutex announce_mu_;
  std::condition_variable announce_cv_;
  std::deque<std::vector<traffic::Record>> announcements_;
  bool announce_done_ = false;

  const RecorderEvents events_;
  mutable std::shared_mutex mu_;
  std::int64_t dropped_ = 0;

  std::mutex writes_;
  std::map<traffic::ID, PendingStream> pending_streams_;  // under writes_
  bool streams_closed_ = false;                           // under writes_: Run has ended

  std::once_flag once_;
  std::mutex stopped_mu_;
  std::condition_variable stopped_cv_;
  bool stopped_ = false;
};

// Each identifier once, in the order of its first appearance, with its latest state.
std::vector<traffic::Exchange> CollapseRepeats(std::vector<traffic::Exchange> batch);

// The exchanges of the next transaction while the queue stays deep, after one that saved `saved`
// in `took`: about `batch_work` of saving at that pace, between `batch` and `max_batch`.
std::size_t DeepQueueShare(const RecorderOptions& options, std::size_t saved,
                           std::chrono::steady_clock::duration took);

}  // namespace dravo::app
