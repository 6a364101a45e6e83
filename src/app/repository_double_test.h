/*
 * Stores exchanges in a map keyed by id, numbers new ones in order of arrival, and keeps a log of
 * the attempted saves beside it. A test steers a save that runs on another thread: Hold, start the
 * save, WaitHeld until it stands at the gate, look around or call FailNext, then Release. One
 * mutex guards the recorded state, and one condition variable carries both signals, that a save
 * has reached the gate and that the gate is open. Queries with no model here, such as summaries,
 * totals and pruning, succeed with empty values.
 */
#pragma once

// An exchange store in memory with the saving rules of the workspace database, for tests of the
// recorder and the session without a database. SaveBatch can be held at a gate or made to fail.

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "domain/traffic/repository.h"

namespace dravo::app::testing {

class RepositoryDouble : public traffic::Repository {
 public:
  // Each call of SaveBatch as "id:state" entries.
  std::vector<std::vector<std::string>> Saves() const {
    std::lock_guard lock(mu_);
    return saves_;
  }
  // The next SaveBatch waits at the gate until Release.
  void Hold() {
    std::lock_guard lock(mu_);
    // The flag stays up until Release, so further saves that arrive meanwhile wait as well.
    held_ = true;
  }
  void WaitHeld() {
    std::unique_lock lock(mu_);
    // Testing the flag, not just the signal, also catches a save that reached the gate before this
    // call. There is no time limit: with no save at the gate this keeps blocking.
    cv_.wait(lock, [&] { return waiting_; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    held_ = false;
    // Wakes all waiters, because WaitHeld sleeps on the same variable and a single wake-up could
    // go to a thread whose condition is still false.
    cv_.notify_all();
  }
  void FailNext() {
    std::lock_guard lock(mu_);
    fail_next_ = true;
  }
  void AddRefs(std::vector<std::string> refs) {
    std::lock_guard lock(mu_);
    refs_.insert(refs_.end(), refs.begin(), refs.end());
  }

  l10n::Result<std::vector<traffic::Record>> SaveBatch(
      const base::Context&, const std::vector<traffic::Exchange>& exchanges) override {
    std::unique_lock lock(mu_);
    std::vector<std::string> call;
    for (const auto& e : exchanges) call.push_back(e.id.String() + ":" + e.state.String());
    // Logged ahead of the gate and the failure, so Saves also shows a call that is still held or
    // that stored nothing.
    saves_.push_back(call);
    if (held_) {
      waiting_ = true;
      cv_.notify_all();
      // The wait gives up mu_ while it sleeps; otherwise Release could never take the lock to open
      // the gate.
      cv_.wait(lock, [&] { return !held_; });
      waiting_ = false;
    }
    // Checked after the gate, so FailNext also works on a save already held. The flag clears
    // itself: one call fails before anything is stored, and a repeat of the same batch goes
    // through.
    if (fail_next_) {
      fail_next_ = false;
      return std::unexpected(l10n::Error::Plain("disk full"));
    }
    std::vector<traffic::Record> records;
    for (const auto& e : exchanges) {
      // Saving A (pending) and B (finished) into an empty store gives records 1 and 2, both marked
      // false. Saving A again as finished gives record 1 marked true. A third save of A gives no
      // record, since A is no longer pending, so the result can be shorter than the batch.
      auto it = stored_.find(e.id);
      if (it == stored_.end()) {
        stored_[e.id] = {++sequence_, e};
        records.push_back({sequence_, e, false, {}});
      } else if (it->second.exchange.state == traffic::kStatePending) {
        it->second.exchange = e;
        records.push_back({it->second.sequence, e, true, {}});
      }
    }
    return records;
  }
  l10n::Result<bool> SaveStream(const base::Context&, const traffic::ID& id,
                                const traffic::Stream& stream) override {
    std::lock_guard lock(mu_);
    auto it = stored_.find(id);
    if (it == stored_.end()) return false;
    // Works in any state of the exchange, but a later SaveBatch that replaces a pending one
    // overwrites these totals with its own.
    it->second.exchange.stream = stream;
    return true;
  }
  // The stream totals a stored exchange holds.
  std::optional<traffic::Stream> StreamOf(const traffic::ID& id) const {
    std::lock_guard lock(mu_);
    auto it = stored_.find(id);
    if (it == stored_.end()) return std::nullopt;
    return it->second.exchange.stream;
  }
  l10n::Result<void> SaveMessages(const base::Context&,
                                  const std::vector<traffic::Message>& messages) override {
    std::lock_guard lock(mu_);
    messages_.insert(messages_.end(), messages.begin(), messages.end());
    return {};
  }
  l10n::Result<std::vector<traffic::Message>> Messages(const base::Context&, const traffic::ID&,
                                                       std::int64_t, int) override {
    std::lock_guard lock(mu_);
    // The id and the range are ignored: messages of all exchanges come back together, in the order
    // they were saved.
    return messages_;
  }
  l10n::Result<std::vector<traffic::Summary>> List(const base::Context&,
                                                   const traffic::Filter&) override {
    return std::vector<traffic::Summary>{};
  }
  l10n::Result<std::int64_t> Total(const base::Context&, const traffic::Filter&) override {
    return 0;
  }
  l10n::Result<std::vector<traffic::Endpoint>> Endpoints(const base::Context&,
                                                         const traffic::Filter&) override {
    return std::vector<traffic::Endpoint>{};
  }
  l10n::Result<traffic::Detail> Get(const base::Context&, const traffic::ID&) override {
    return traffic::Detail{};
  }
  l10n::Result<std::int64_t> Count(const base::Context&, const traffic::Origin&) override {
    std::lock_guard lock(mu_);
    return static_cast<std::int64_t>(stored_.size());
  }
  l10n::Result<std::int64_t> Boundary(const base::Context&, const traffic::Origin&, int) override {
    return 0;
  }
  l10n::Result<traffic::BookmarkUsage> Bookmarks(const base::Context&,
                                                 const traffic::Origin&) override {
    return traffic::BookmarkUsage{};
  }
  l10n::Result<std::int64_t> StorageBytes(const base::Context&) override { return 0; }
  l10n::Result<void> SetBookmark(const base::Context&, const std::vector<traffic::ID>&,
                                 const traffic::Bookmark&) override {
    return {};
  }
  l10n::Result<std::vector<std::string>> Delete(const base::Context&,
                                                const std::vector<traffic::ID>&,
                                                const traffic::Origin&) override {
    return std::vector<std::string>{};
  }
  l10n::Result<void> Clear(const base::Context&, const traffic::Origin&) override {
    std::lock_guard lock(mu_);
    // The sequence counter is not reset: after two stored exchanges and a Clear, the next new one
    // gets 3. Messages and the log of saves also stay.
    stored_.clear();
    refs_.clear();
    return {};
  }
  l10n::Result<std::vector<std::string>> BodyRefs(const base::Context&,
                                                  const traffic::Origin&) override {
    std::lock_guard lock(mu_);
    return refs_;
  }
  l10n::Result<traffic::Pruned> PruneBefore(const base::Context&, base::Time) override {
    return traffic::Pruned{};
  }
  l10n::Result<traffic::Pruned> PruneOldest(const base::Context&, int) override {
    return traffic::Pruned{};
  }
  l10n::Result<traffic::MaskedPage> MaskHistory(const base::Context&, const traffic::Origin&,
                                                std::int64_t, int,
                                                const traffic::Masking&) override {
    return traffic::MaskedPage{};
  }

 private:
  struct Stored {
    std::int64_t sequence = 0;
    traffic::Exchange exchange;
  };

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  // Set and cleared by the saving thread itself, so it may still be true for a moment after
  // Release returns.
  bool waiting_ = false;
  bool fail_next_ = false;
  std::int64_t sequence_ = 0;
  std::map<traffic::ID, Stored> stored_;
  std::vector<std::vector<std::string>> saves_;
  std::vector<traffic::Message> messages_;
  std::vector<std::string> refs_;
};

}  // namespace dravo::app::testing
