#pragma once

// Insight's totals of the slots that are over, kept between reads of the same targets and
// period start: a live refresh of thousands of targets then reads only the slots since the kept
// boundary. Checks are saved at the time they ran, so the kept slots stay as they were read; a
// check saved into one of them after the read began drops what was kept of that boundary, and
// any deletion from the history drops everything.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/time.h"
#include "domain/uptime/histogram.h"
#include "domain/uptime/history.h"
#include "domain/uptime/rollup.h"

namespace dravo::sqlite {

// What a kept sum answers: the day and server queries of one read but for their end.
struct SettledKey {
  std::vector<uptime::TargetID> monitors;
  std::int64_t from = 0;  // Unix ms
  std::string source;
  std::string bucket;
  std::string zone;  // empty for UTC
  bool servers = false;

  friend bool operator==(const SettledKey&, const SettledKey&) = default;
};

// The sums of the slots before `until`: by target, by day start, and by target and server.
struct SettledSums {
  SettledKey key;
  base::Time until{};
  std::vector<uptime::Rollup> tallies;
  std::vector<std::pair<base::Time, uptime::Histogram>> latency;
  std::vector<uptime::ServerRollup> servers;
};

class SettledCounts {
 public:
  // The most sums kept: a few insights' chunks. The oldest used goes first.
  static constexpr std::size_t kKept = 6;

  // The sums kept for the key whose boundary is at or before `to`, or null.
  std::shared_ptr<const SettledSums> Find(const SettledKey& key, base::Time to);
  // Called before the read of sums to keep begins: the saves noted from then on count against
  // what it keeps.
  std::uint64_t Begin();
  // Keeps the sums read since the ticket unless a save before their boundary or a deletion came
  // meanwhile.
  void Keep(std::uint64_t ticket, SettledSums sums);
  // Ends a ticket whose read failed.
  void Abandon(std::uint64_t ticket);
  // A check was saved at `at`; called once its transaction committed.
  void Saved(base::Time at);
  // Stored checks or rollups were deleted.
  void Dropped();

 private:
  struct Kept {
    std::shared_ptr<const SettledSums> sums;
    std::uint64_t used = 0;
  };

  std::mutex mu_;
  std::uint64_t tickets_ = 0;
  std::uint64_t uses_ = 0;
  // The earliest save noted since each ticket not yet kept; a deletion removes them all.
  std::map<std::uint64_t, base::Time> reading_;
  std::vector<Kept> kept_;
};

}  // namespace dravo::sqlite
