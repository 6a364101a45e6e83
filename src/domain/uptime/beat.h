#pragma once

// The history of monitoring: one beat per stored check, incidents for the spells a target was
// down, and the small aggregates read from them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "domain/uptime/cause.h"
#include "domain/uptime/chain_beat.h"
#include "domain/uptime/monitor.h"
#include "domain/uptime/observation.h"
#include "domain/uptime/remarks.h"
#include "domain/uptime/target.h"
#include "l10n/phrase.h"

namespace dravo::uptime {

// Why the exchange of a check is kept: "failure", "shape" or "sample".
using ExchangeKeep = std::string;

// One changed JSON field of a response against the target's response model.
struct ShapePath {
  std::string path;
  std::string kind;  // "added", "missing", "type" or "null"
  std::vector<std::string> was;
  std::vector<std::string> now;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("path", &ShapePath::path), Member("kind", &ShapePath::kind),
                      Member("was", &ShapePath::was), Member("now", &ShapePath::now)};
  }
  friend bool operator==(const ShapePath&, const ShapePath&) = default;
};

inline constexpr std::size_t kMaxShapePaths = 3;

struct BeatShape {
  int total = 0;                 // changed fields; 0 when matched or not compared
  std::vector<ShapePath> paths;  // the first kMaxShapePaths of them
  base::Time accepted_at{};

  bool Changed() const { return total > 0; }
  bool Accepted() const { return !base::IsZero(accepted_at); }
  friend bool operator==(const BeatShape&, const BeatShape&) = default;
};

struct Beat {
  std::int64_t id = 0;
  TargetID monitor_id;
  base::Time at{};
  Status status;  // the tracker's status after this check
  int status_code = 0;
  Timing timing;
  l10n::Phrase message;
  std::string exchange_id;
  bool manual = false;
  ExchangeKeep keep;
  bool dropped = false;
  BeatShape shape;
  Cause cause;
  Remarks remarks;
  std::string server;
  std::int64_t size = 0;
  std::uint64_t print = 0;
  std::optional<ChainBeat> chain;
  std::string unreached;

  bool Failed() const { return uptime::Failed(status); }
  std::int64_t ChainBreak() const { return chain ? chain->break_at : 0; }
  // The cause when it is a known one, else "unknown".
  Cause FailureCause() const;
};

struct Incident {
  std::string id;
  TargetID monitor_id;
  base::Time started_at{};
  base::Time ended_at{};  // zero while open
  l10n::Phrase message;
  int status_code = 0;
  std::string exchange_id;
  Cause cause;
  std::string server;
  int step = 0;  // the chain step that broke

  bool Open() const { return base::IsZero(ended_at); }
  // How long the target was down, or has been so far.
  uptime::Duration Duration(base::Time now) const { return (Open() ? now : ended_at) - started_at; }
};

struct Summary {
  int checks = 0;
  int up = 0;
  int degraded = 0;
  int down = 0;
  int pending = 0;

  Summary Add(const Summary& other) const;
  // The share of up and degraded checks among all judged ones; nullopt when there are none.
  std::optional<double> Ratio() const;
  friend bool operator==(const Summary&, const Summary&) = default;
};

struct Latency {
  double average = 0;  // ms
  double p95 = 0;      // ms
  int samples = 0;
};

Latency MeasureLatency(std::vector<double> samples_ms);

// What deleting old history removed, or would remove.
struct Pruned {
  std::int64_t checks = 0;
  std::int64_t bytes = 0;

  void Add(const Pruned& other) {
    checks += other.checks;
    bytes += other.bytes;
  }
  bool Empty() const { return checks == 0 && bytes == 0; }
};

}  // namespace dravo::uptime
