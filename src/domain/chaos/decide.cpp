#include "domain/chaos/decide.h"

#include <algorithm>

namespace dravo::chaos {
namespace {

Duration Milliseconds(std::int64_t ms) { return std::chrono::milliseconds(ms); }

Duration Pick(Rand& rand, const Delay& delay) {
  if (delay.min_ms >= delay.max_ms) return Milliseconds(delay.min_ms);
  return Milliseconds(delay.min_ms + rand.IntN(delay.max_ms - delay.min_ms + 1));
}

template <class T>
const T& PickOne(Rand& rand, const std::vector<T>& items) {
  if (items.size() == 1) return items.front();
  return items[static_cast<std::size_t>(rand.IntN(static_cast<std::int64_t>(items.size())))];
}

NetworkPlan PickNetwork(Rand& rand, const NetworkBlock& block) {
  NetworkPlan plan;
  plan.kind = PickOne(rand, block.kinds);
  plan.moment = plan.kind == kNetworkCutBody ? kMomentAfter : block.moment;
  if (plan.kind == kNetworkHang) plan.hang = std::chrono::seconds(block.hang_sec);
  return plan;
}

ErrorPlan PickError(Rand& rand, const ErrorBlock& block) {
  ErrorPlan plan;
  plan.status = PickOne(rand, block.codes);
  plan.moment = block.moment;
  const auto& statuses = RetryAfterStatuses();
  if (block.retry_after_sec &&
      std::find(statuses.begin(), statuses.end(), plan.status) != statuses.end()) {
    plan.retry_after = std::chrono::seconds(*block.retry_after_sec);
  }
  return plan;
}

}  // namespace

Plan Decide(Rand& rand, const Rule& rule) {
  std::int64_t d = rand.IntN(100);
  std::int64_t e = rand.IntN(100);
  std::int64_t w = rand.IntN(100);
  std::int64_t s = rand.IntN(100);
  bool delay = rule.delay.enabled && d < rule.delay.probability;
  bool errors = rule.errors.enabled && !rule.errors.codes.empty() && e < rule.errors.probability;
  bool network =
      rule.network.enabled && !rule.network.kinds.empty() && w < rule.network.probability;
  bool speed = rule.speed.enabled && !rule.speed.Empty() && s < rule.speed.probability;
  Plan plan;
  if (!delay && !errors && !network && !speed) return plan;
  plan.applied = true;
  plan.rule_id = rule.id;
  if (delay) {
    plan.response_delay = Pick(rand, rule.delay.response);
    if (rule.delay.request) plan.request_delay = Pick(rand, *rule.delay.request);
  }
  if (speed) {
    plan.speed =
        SpeedPlan{rule.speed.down_kbps.value_or(0) * 1024, rule.speed.up_kbps.value_or(0) * 1024,
                  Milliseconds(rule.speed.latency_ms), rule.speed.preset};
  }
  if (network) {
    plan.network = PickNetwork(rand, rule.network);
  } else if (errors) {
    plan.error = PickError(rand, rule.errors);
  }
  return plan;
}

}  // namespace dravo::chaos
