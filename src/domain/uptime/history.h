#pragma once

// What the monitoring history is asked for beside single beats.

#include <cstdint>
#include <string>
#include <vector>

#include "base/time.h"
#include "domain/uptime/rollup.h"
#include "domain/uptime/target.h"

namespace date {
class time_zone;
}  // namespace date

namespace dravo::uptime {

struct RollupQuery {
  std::vector<TargetID> monitors;  // empty: all
  base::Time from{};
  base::Time to{};  // exclusive; zero: no end
  RollupStep step;
};

// What accepted response-model changes of a target and its recent good checks tell.
struct ShapeEvidence {
  std::vector<std::string> accepted;   // changed paths of accepted changes, duplicates kept
  bool truncated = false;              // an accepted change stored fewer paths than it counted
  std::vector<std::string> exchanges;  // oldest first
};

// One slot of a target's chart; durations in milliseconds.
struct Point {
  base::Time at{};  // slot start
  std::int64_t checks = 0;
  std::int64_t down = 0;
  double average = 0;
  double maximum = 0;
  double dns = 0;
  double connect = 0;
  double tls = 0;
  double waiting = 0;   // time to first byte beyond the connection phases, never negative
  double transfer = 0;  // total beyond the time to first byte, never negative
};

// Checks of many targets in a period.
struct HistoryQuery {
  std::vector<TargetID> monitors;  // empty: all
  base::Time from{};
  base::Time to{};           // exclusive; zero: no end
  bool per_monitor = false;  // by target first, else by time
};

// Failed checks matching a cause and a server.
struct BeatFilter {
  Cause cause;         // empty: any
  std::string server;  // empty: any
  base::Time from{};   // zero: no bound
  base::Time to{};     // zero: no bound
};

// Where a page of found checks ends: the identifier of its last check and that check's target.
// Identifiers of targets whose keys share their low bits may be equal; the target settles it.
struct BeatCursor {
  std::int64_t id = 0;  // 0 or below: the first page
  TargetID monitor_id;  // empty: the identifier alone
};

// Rollups summed into buckets; day buckets follow the calendar days of a zone.
struct AggregateQuery {
  std::vector<TargetID> monitors;  // empty: all
  base::Time from{};
  base::Time to{};    // exclusive; zero: no end
  RollupStep source;  // "day" reads the day rows, anything else the hour rows
  RollupStep bucket;  // "hour", "day", anything else one bucket over the whole period
  const date::time_zone* zone = nullptr;  // null: UTC
  bool by_monitor = false;
  bool lean = false;  // only the status and remark counters
};

// Checks and failures by cause of one target against one server.
struct ServerRollup {
  TargetID monitor_id;
  std::string server;  // empty for checks without a known server
  std::int64_t checks = 0;
  CauseCounts causes;
};

// Estimated size of the stored history.
struct HistorySize {
  std::int64_t bytes = 0;
  std::int64_t body_bytes = 0;  // exchanges recorded by monitoring
  std::int64_t checks = 0;      // attempts counted in the day rollups
  base::Time since{};           // zero when nothing is stored
};

}  // namespace dravo::uptime
