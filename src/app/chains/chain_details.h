#pragma once

// A chain's requests resolved against the workspace's collections, the run plan built from
// them, and the values a sent attempt captured. The monitoring engine uses these too, with its
// own runner and sender.

#include <optional>
#include <string>
#include <vector>

#include "app/client/client_scenarios.h"
#include "app/hooks/chains.h"
#include "base/context.h"
#include "chainrun/plan.h"
#include "domain/apiclient/capture.h"
#include "domain/chain/chain.h"
#include "domain/chain/run.h"
#include "l10n/error.h"

namespace dravo::vault {
class Collections;
}  // namespace dravo::vault

namespace dravo::app {

struct ChainDetails {
  chain::Chain chain;
  std::string folder;
  std::vector<ChainStep> steps;
  std::optional<ChainAuthRequests> auth;
};

// A request the collections do not hold is not found, without an error.
l10n::Result<ChainStep> ResolveRequest(const base::Context& ctx, vault::Collections& collections,
                                       const apiclient::RequestID& id);
l10n::Result<std::vector<ChainStep>> ResolveSteps(const base::Context& ctx,
                                                  vault::Collections& collections,
                                                  const chain::Chain& chain);
// None for a chain without a sign-in block.
l10n::Result<std::optional<ChainAuthRequests>> ResolveAuth(const base::Context& ctx,
                                                           vault::Collections& collections,
                                                           const chain::Chain& chain);
// The plan of a chain that is valid for running; else its problem.
l10n::Result<chainrun::RunPlan> ChainPlan(const base::Context& ctx, vault::Collections& collections,
                                          const std::string& environment,
                                          const chain::Chain& chain);
std::vector<chain::Value> CapturedValues(const std::vector<apiclient::Capture>& rules,
                                         const SendOutcome& outcome);

// The saved chain with its folder and resolved requests.
l10n::Result<ChainDetails> ReadChain(const base::Context& ctx, vault::Collections& collections,
                                     const chain::ID& id);

}  // namespace dravo::app
