#include "domain/chain/chain.h"

#include "base/strings.h"

namespace dravo::chain {
namespace {

std::vector<uptime::Assertion> Normalized(const std::vector<uptime::Assertion>& assertions) {
  std::vector<uptime::Assertion> out;
  out.reserve(assertions.size());
  for (const uptime::Assertion& a : assertions) out.push_back(uptime::Normalize(a));
  return out;
}

}  // namespace

Chain Normalize(Chain chain) {
  chain.name = std::string(base::TrimSpace(chain.name));
  if (chain.save_to != kSaveToEnvironment) chain.save_to = std::string(kSaveToRun);
  if (chain.auth) chain.auth = Normalize(*chain.auth);
  for (Step& step : chain.steps) {
    step.id = std::string(base::TrimSpace(step.id));
    step.request = RequestID(base::TrimSpace(step.request.String()));
    step.expect = Normalized(step.expect);
    if (step.repeat) step.repeat->while_conditions = Normalized(step.repeat->while_conditions);
    step.override = NormalizeOverride(step.override);
  }
  return chain;
}

std::vector<RequestID> RequestIDs(const Chain& chain) {
  std::vector<RequestID> ids;
  ids.reserve(chain.steps.size());
  for (const Step& step : chain.steps) ids.push_back(step.request);
  return ids;
}

std::vector<uptime::Assertion> Expectations(const Step& step) {
  if (!step.expect.empty()) return step.expect;
  return {uptime::Assertion{std::string(uptime::kKindStatus), {}, {}, "200-299"}};
}

}  // namespace dravo::chain
