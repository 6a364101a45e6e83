#pragma once

// The journal of the requests the running mock servers answered: the newest hits of every
// server in memory, with the text-like response bodies kept (each distinct body once), and new
// hits announced to listeners in batches so that a burst of requests becomes one event. A request
// thread only queues its hit; the hits are numbered, their bodies weighed and kept, a batch at a
// time on the journal's own thread, or by the first reader that comes before it. The queues are
// bounded: a hit that finds its queue full is not kept, only counted for its server, so that
// requests answered faster than the journal takes them cost no memory.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/mockservers/mock_hit_bodies.h"
#include "base/time.h"
#include "domain/traffic/chaos.h"
#include "domain/traffic/header.h"
#include "domain/traffic/vocabulary.h"
#include "mockserver/server.h"

namespace dravo::base {
class EventHub;
}  // namespace dravo::base

namespace dravo::app {

inline constexpr std::size_t kMockHitsKept = 500;
inline constexpr std::chrono::milliseconds kMockHitBatchDelay{150};
// The most hits waiting for the journal's thread, all request threads together.
inline constexpr std::size_t kMockHitsQueued = 16384;
// The most bytes of a hit's method, path and query, each, that the journal keeps: a request head
// may be 1 MiB, and the list of 500 such hits would be more than a page takes in one answer.
inline constexpr std::size_t kMockHitTextLimit = 4096;
// The most bytes the texts of the listed hits hold in all; the oldest hits go beyond it.
inline constexpr std::int64_t kMockHitTextsLimit = 4 << 20;

// One request a mock server served.
struct MockHit {
  std::int64_t sequence = 0;  // from 1 across all servers; never reused while the process runs
  std::string server_id;
  // From 1 among the hits of its server since they were last cleared, those that left the list
  // included: the newest tells how many the server answered.
  std::int64_t server_sequence = 0;
  base::Time at{};
  std::string client;  // the client's IP address
  std::string method;
  std::string path;   // escaped
  std::string query;  // raw, without "?"
  // The method, path or query was longer than kMockHitTextLimit and is kept cut.
  bool cut = false;
  int status = 0;  // 0: nothing was sent
  std::string outcome;
  bool secure = false;
  std::string endpoint_id;  // empty for misses
  std::string endpoint;
  double duration_ms = 0;  // whole microseconds
  traffic::ChaosRef chaos;

  // The engine reported a response (outcome "mock" only).
  bool HasResponse() const { return has_response_; }

 private:
  friend class MockJournal;
  bool has_response_ = false;
  // Shared with the journal, which alone reads and changes it, under its lock; none for a hit
  // that left the list in the batch that brought it.
  std::shared_ptr<KeptResponse> response_;
};

// The kept response of one hit as handed out.
struct MockHitResponse {
  std::int64_t sequence = 0;
  std::string server_id{};
  std::string method{};
  std::string path{};
  int status = 0;
  traffic::Header header{};
  std::int64_t size = 0;
  traffic::Kind kind{};
  std::string media_type{};
  std::shared_ptr<const std::string> body{};  // shared with the journal; none when not kept
  MockBodyMissing missing{};
  // The byte limit that made the body go: the total for "evicted", the per-hit one for
  // "not-kept", else 0.
  std::int64_t limit = 0;
};

// How many hits of one server were answered but not kept since its hits were last cleared.
struct MockHitsNotKept {
  std::string server_id;
  std::int64_t count = 0;

  bool operator==(const MockHitsNotKept&) const = default;
};

// A batch of hits, published on the journal's hub once its delay passed: the newest
// `kMockHitsKept` hits recorded since the batch before (the older ones of a burst left the list
// already, and nothing shows more than the list holds).
struct MockHitsRecorded {
  const std::vector<MockHit>& batch;
  // Every server's count of hits not kept when one changed since the batch before; else none.
  const std::vector<MockHitsNotKept>* not_kept = nullptr;
};

class MockJournal {
 public:
  // Batches go to `events` on the journal's timer thread and outside its lock, so a listener may
  // call back into it; without a hub the journal only keeps the hits.
  explicit MockJournal(std::shared_ptr<base::EventHub> events = nullptr,
                       std::chrono::milliseconds delay = kMockHitBatchDelay);
  ~MockJournal();
  MockJournal(const MockJournal&) = delete;
  MockJournal& operator=(const MockJournal&) = delete;

  // Called on the servers' request threads, many at once; queues the hit and returns.
  void Record(std::string_view server_id, mockserver::Hit hit);
  // Oldest first.
  std::vector<MockHit> List() const;
  // The servers with hits not kept, by server ID.
  std::vector<MockHitsNotKept> NotKept() const;
  // Drops the hits of the server (all hits for an empty ID), those still waiting for their
  // batch included, lets go of their bodies and forgets its count of hits not kept. Sequence
  // numbers go on; the server's own numbers start again.
  void Reset(std::string_view server_id);
  // The kept response of the hit; none for an unknown hit or one without a response.
  std::optional<MockHitResponse> Response(std::int64_t sequence) const;
  // Cancels the batch under way and announces nothing more; hits are still recorded and kept.
  void Stop();

 private:
  struct Queued {
    std::uint64_t ticket = 0;                      // the order in which the hits came
    std::shared_ptr<const std::string> server_id;  // shared by the hits of one server in a row
    mockserver::Hit hit;
    bool cut = false;  // its texts were cut before it was queued
  };
  // The queue of the request threads that share it. The entries from `count` on were taken
  // already: they are overwritten rather than destroyed, so a hit's header goes on a request
  // thread, where it was allocated. Freeing on the journal's thread what the request threads
  // allocate drives both into the allocator's slow, locked paths.
  using Dropped = std::vector<std::pair<std::shared_ptr<const std::string>, std::int64_t>>;
  struct alignas(64) Shard {
    std::mutex mu;
    std::vector<Queued> entries;
    std::size_t count = 0;
    std::shared_ptr<const std::string> last_server;
    // The hits that found the queue full, by server.
    Dropped dropped;
  };
  struct Taken {
    std::vector<Queued> entries;
    std::size_t count = 0;
    Dropped dropped;
  };
  static constexpr std::size_t kShards = 8;
  static constexpr std::size_t kShardRoom = kMockHitsQueued / kShards;
  // A queue this full has the journal's thread take it before the batch is due.
  static constexpr std::size_t kShardTakeAt = kShardRoom / 4;

  void Run(std::stop_token stop);
  // Takes the queued hits into the journal, in the order they were recorded. Readers call it
  // first, so that they see every hit recorded before them. The number of hits taken.
  std::size_t Take() const;
  // Under `mu_`.
  std::vector<MockHitsNotKept> NotKeptLocked() const;
  // Takes the oldest hit out of the list and lets go of its body; under `mu_`.
  std::shared_ptr<MockHit> PopOldest() const;
  // The server's count of numbered hits; under `mu_`.
  std::int64_t& Numbered(std::string_view server_id) const;

  const std::shared_ptr<base::EventHub> events_;
  const std::chrono::milliseconds delay_;
  // The hits the request threads queued, a queue for each few threads, so that they do not wait
  // for each other; the tickets put them back in one order.
  mutable std::array<Shard, kShards> shards_;
  std::atomic<std::uint64_t> tickets_ = 0;
  // A batch is due: set by the first hit after a batch was taken.
  std::atomic<bool> armed_ = false;
  // When the batch is due, and whether a queue asks to be taken before.
  std::mutex due_mu_;
  std::condition_variable_any wake_;
  std::optional<std::chrono::steady_clock::time_point> due_;
  bool take_soon_ = false;
  std::atomic<bool> stopped_ = false;
  // One taker at a time, so that numbers follow the queue's order.
  mutable std::mutex take_mu_;
  // The queues taken last; each becomes the next queue of its shard.
  mutable std::array<Taken, kShards> taken_;
  // The journal itself; filled by Take, which the readers call.
  mutable std::mutex mu_;
  mutable std::int64_t sequence_ = 0;
  // The newest hits; a hit does not change once listed.
  mutable std::deque<std::shared_ptr<MockHit>> hits_;
  // The bytes of their texts, at most kMockHitTextsLimit.
  mutable std::int64_t hit_bytes_ = 0;
  // The next batch: its newest hits, at most `kMockHitsKept`.
  mutable std::deque<MockHit> pending_;
  // The hits numbered for each server since its hits were last cleared.
  mutable std::map<std::string, std::int64_t, std::less<>> numbered_;
  // Hits answered but not kept, by server; and whether they changed since the last batch.
  mutable std::map<std::string, std::int64_t, std::less<>> not_kept_;
  mutable bool not_kept_changed_ = false;
  mutable MockHitBodies bodies_;
  std::jthread timer_;  // last: it ends before the state it reads goes
};

}  // namespace dravo::app
