#include "proxy/interventions.h"

namespace dravo::proxy {

traffic::ChaosMoment ChaosPlan::Moment() const {
  if (network) {
    if (network->kind == traffic::kNetworkCutBody) return traffic::kMomentAfter;
    return network->moment;
  }
  if (error) return error->moment;
  return {};
}

bool ChaosPlan::FailsBeforeServer() const { return Moment() == traffic::kMomentBefore; }
bool ChaosPlan::FailsAfterServer() const { return Moment() == traffic::kMomentAfter; }
bool ChaosPlan::Cuts() const { return network && network->kind == traffic::kNetworkCutBody; }

void ChaosPlan::Mark(traffic::Exchange& exchange, const traffic::ChaosEffect& effect) const {
  if (mark) mark(exchange, effect);
}

}  // namespace dravo::proxy
