#pragma once

// What the runs of a chain monitor over a report's period tell: how many broke, where and why,
// how long each step took, and how its sign-in went.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/time.h"
#include "domain/uptime/beat.h"
#include "domain/uptime/chain_outline.h"
#include "domain/uptime/histogram.h"
#include "domain/uptime/rollup.h"
#include "l10n/phrase.h"

namespace dravo::uptime {

// One point a run can break at: a step, or the sign-in.
struct ChainStepReport {
  std::int64_t executed = 0;  // runs that reached it
  std::int64_t broke = 0;
  Histogram latency;  // ms, of the runs that passed it
  CauseCounts causes;
  std::array<l10n::Phrase, kCauses.size()> messages;  // the last message of each cause

  // Broke / Executed; nullopt when it never ran.
  std::optional<double> Share() const;
  // p50 and p95 in ms; nullopt when no run passed it.
  std::optional<std::pair<double, double>> Percentiles() const;
  struct MainCauseOf {
    Cause cause;
    l10n::Phrase message;
  };
  // The cause with the most breaks (the first in cause order on ties) and its last message.
  std::optional<MainCauseOf> MainCause() const;
  void Broken(const Beat& beat);
};

inline constexpr std::size_t kOutcomeTimes = 5;

struct AuthOutcomes {
  std::int64_t reused = 0;
  std::int64_t refreshed = 0;
  std::int64_t refreshed_on_401 = 0;
  std::int64_t signed_in = 0;
  std::int64_t signed_in_on_401 = 0;
  std::int64_t failed = 0;
  std::vector<base::Time> signed_in_at;  // the first kOutcomeTimes sign-ins of either kind
  std::vector<base::Time> failed_at;     // the first kOutcomeTimes failures

  std::int64_t Refreshes() const { return refreshed + refreshed_on_401; }
  std::int64_t SignIns() const { return signed_in + signed_in_on_401; }
};

struct ChainIncident {
  base::Time start{};  // clipped to the period
  base::Time end{};
  bool started_before = false;
  bool open = false;
  std::int64_t break_at = 0;  // -1 the sign-in, k step k, 0 none
  Cause cause;                // "unknown" when the incident had none
  l10n::Phrase message;
  std::string server;

  uptime::Duration Duration() const { return end - start; }
};

struct ChainReport {
  ChainOutline outline;
  std::int64_t runs = 0;  // beats with a chain summary
  std::int64_t broken = 0;
  ChainStepReport auth;
  std::vector<ChainStepReport> steps;  // one per outline step, more when a beat ran more
  AuthOutcomes outcomes;
  std::vector<ChainIncident> incidents;

  // Folds one counted beat in; beats without a chain summary are ignored.
  void Add(const Beat& beat);
  std::int64_t Passed() const { return runs - broken; }
  struct WorstPoint {
    std::int64_t position = 0;  // -1 the sign-in, k step k
    double share = 0;
  };
  // The point with the highest break share; the earlier point on ties.
  std::optional<WorstPoint> Worst() const;
};

ChainReport NewChainReport(const ChainOutline& outline);

}  // namespace dravo::uptime
