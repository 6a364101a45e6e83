#include "app/chains/chain_details.h"

#include <map>

#include "domain/apiclient/errors.h"
#include "domain/chain/validate.h"
#include "platform/storage/vault/collections.h"

namespace dravo::app {

l10n::Result<ChainStep> ResolveRequest(const base::Context& ctx, vault::Collections& collections,
                                       const apiclient::RequestID& id) {
  auto request = collections.Get(ctx, id);
  if (!request) {
    if (request.error().Is(apiclient::kRequestNotFound)) {
      ChainStep missing;
      missing.request.id = id;
      return missing;
    }
    return std::unexpected(request.error());
  }
  auto folder = collections.Locate(ctx, id);
  if (!folder) return std::unexpected(folder.error());
  return ChainStep{.request = std::move(*request), .folder = std::move(*folder), .found = true};
}

l10n::Result<std::vector<ChainStep>> ResolveSteps(const base::Context& ctx,
                                                  vault::Collections& collections,
                                                  const chain::Chain& chain) {
  std::vector<ChainStep> steps;
  steps.reserve(chain.steps.size());
  for (const chain::Step& step : chain.steps) {
    auto resolved = ResolveRequest(ctx, collections, step.request);
    if (!resolved) return std::unexpected(resolved.error());
    steps.push_back(std::move(*resolved));
  }
  return steps;
}

l10n::Result<std::optional<ChainAuthRequests>> ResolveAuth(const base::Context& ctx,
                                                           vault::Collections& collections,
                                                           const chain::Chain& chain) {
  if (!chain.auth) return std::optional<ChainAuthRequests>();
  ChainAuthRequests auth;
  if (!chain.auth->sign_in.empty()) {
    auto sign_in = ResolveRequest(ctx, collections, chain.auth->sign_in);
    if (!sign_in) return std::unexpected(sign_in.error());
    auth.sign_in = std::move(*sign_in);
  }
  if (!chain.auth->refresh.empty()) {
    auto refresh = ResolveRequest(ctx, collections, chain.auth->refresh);
    if (!refresh) return std::unexpected(refresh.error());
    auth.refresh = std::move(*refresh);
  }
  return std::optional<ChainAuthRequests>(std::move(auth));
}

l10n::Result<chainrun::RunPlan> ChainPlan(const base::Context& ctx, vault::Collections& collections,
                                          const std::string& environment,
                                          const chain::Chain& chain) {
  auto steps = ResolveSteps(ctx, collections, chain);
  if (!steps) return std::unexpected(steps.error());
  auto auth = ResolveAuth(ctx, collections, chain);
  if (!auth) return std::unexpected(auth.error());

  std::map<apiclient::RequestID, bool> found;
  std::map<apiclient::RequestID, apiclient::Request> requests;
  chainrun::RunPlan plan;
  plan.chain = chain;
  for (const ChainStep& step : *steps) {
    found[step.request.id] = step.found;
    requests[step.request.id] = step.request;
    plan.requests.push_back(step.request);
  }
  if (*auth) {
    found[(*auth)->sign_in.request.id] = (*auth)->sign_in.found;
    if ((*auth)->refresh) found[(*auth)->refresh->request.id] = (*auth)->refresh->found;
  }
  if (chain.auth) {
    chainrun::AuthPlan auth_plan;
    auth_plan.sign_in = (*auth)->sign_in.request;
    auth_plan.key = {.chain = chain.id, .environment = environment};
    if (!chain.auth->refresh.empty() && (*auth)->refresh) {
      auth_plan.refresh = (*auth)->refresh->request;
    }
    plan.auth = std::move(auth_plan);
  }
  auto lookup = [&](const apiclient::RequestID& id) -> std::optional<apiclient::Request> {
    auto present = found.find(id);
    if (present == found.end() || !present->second) return std::nullopt;
    auto request = requests.find(id);
    if (request == requests.end()) {
      apiclient::Request bare;
      bare.id = id;
      return bare;
    }
    return request->second;
  };
  if (auto valid = chain::ValidateForRun(chain, lookup); !valid) {
    return std::unexpected(valid.error());
  }
  return plan;
}

std::vector<chain::Value> CapturedValues(const std::vector<apiclient::Capture>& rules,
                                         const SendOutcome& outcome) {
  std::vector<chain::Value> values;
  for (const apiclient::Captured& result : outcome.captures) {
    if (result.status != apiclient::kCaptured) continue;
    chain::Value value;
    value.variable = result.variable;
    value.value = result.value;
    value.secret = result.secret;
    value.step = 0;
    if (result.index >= 0 && static_cast<std::size_t>(result.index) < rules.size()) {
      value.source = rules[static_cast<std::size_t>(result.index)].source;
      value.path = rules[static_cast<std::size_t>(result.index)].path;
    }
    if (result.environment && !outcome.problem) value.environment = outcome.environment;
    values.push_back(std::move(value));
  }
  return values;
}

l10n::Result<ChainDetails> ReadChain(const base::Context& ctx, vault::Collections& collections,
                                     const chain::ID& id) {
  auto saved = collections.Chain(ctx, id);
  if (!saved) return std::unexpected(saved.error());
  auto folder = collections.LocateChain(ctx, id);
  if (!folder) return std::unexpected(folder.error());
  auto steps = ResolveSteps(ctx, collections, *saved);
  if (!steps) return std::unexpected(steps.error());
  auto auth = ResolveAuth(ctx, collections, *saved);
  if (!auth) return std::unexpected(auth.error());
  return ChainDetails{.chain = std::move(*saved),
                      .folder = std::move(*folder),
                      .steps = std::move(*steps),
                      .auth = std::move(*auth)};
}

}  // namespace dravo::app
