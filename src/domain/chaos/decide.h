#pragma once

// What a chaos rule does to one request. Every decision is a pure function of the random
// stream and the rule, so a seeded stream replays a run exactly.

#include <chrono>
#include <cstdint>
#include <optional>

#include "domain/chaos/profile.h"

namespace dravo::chaos {

using Duration = std::chrono::nanoseconds;

// The source Decide draws from.
class Rand {
 public:
  virtual ~Rand() = default;
  // A number from 0 to k - 1; k must be positive.
  virtual std::int64_t IntN(std::int64_t k) = 0;
};

struct ErrorPlan {
  std::int64_t status = 0;
  std::optional<Duration> retry_after;  // only with 429 and 503
  Moment moment;

  friend bool operator==(const ErrorPlan&, const ErrorPlan&) = default;
};

struct NetworkPlan {
  NetworkKind kind;
  Moment moment;     // "after" for a cut body
  Duration hang{0};  // for a hang only

  friend bool operator==(const NetworkPlan&, const NetworkPlan&) = default;
};

struct SpeedPlan {
  std::int64_t down_bps = 0;  // 0: no limit that way
  std::int64_t up_bps = 0;
  Duration latency{0};
  SpeedPreset preset;  // for display

  friend bool operator==(const SpeedPlan&, const SpeedPlan&) = default;
};

// The effects decided for one request. Error and Network are never both present.
struct Plan {
  bool applied = false;  // false: nothing happens to this request
  RuleID rule_id;
  Duration request_delay{0};
  Duration response_delay{0};
  std::optional<ErrorPlan> error;
  std::optional<NetworkPlan> network;
  std::optional<SpeedPlan> speed;

  friend bool operator==(const Plan&, const Plan&) = default;
};

// Four draws of IntN(100) always come first (delay, errors, network, speed), whatever blocks
// are on; then the picks of what fired: the response delay before the request delay, no draw
// for fixed delays or lists of one. A network failure beats an error reply.
Plan Decide(Rand& rand, const Rule& rule);

}  // namespace dravo::chaos
