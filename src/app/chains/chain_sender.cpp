#include "app/chains/chain_sender.h"

#include "app/chains/chain_details.h"
#include "app/chains/observation.h"
#include "app/client/client_scenarios.h"
#include "domain/chain/problem.h"

namespace dravo::app {

l10n::Result<chainrun::Response> ChainSender::Send(const base::Context& ctx,
                                                   const chainrun::Attempt& attempt) {
  const bool sign_in = !attempt.auth.empty();
  RoadOptions options{.chain = reference_};
  options.chain.step = sign_in ? chain::kSignInExchangeStep : chain::ExchangeStep(attempt.index);
  options.capture_into_environment = !sign_in && save_to_ == chain::kSaveToEnvironment;
  options.strict = true;
  for (const chain::Value& value : attempt.variables) {
    apiclient::RunVariable extra;
    extra.key = value.variable;
    extra.value = value.value;
    extra.secret = value.secret;
    extra.source = value.source;
    extra.path = value.path;
    options.extra.push_back(std::move(extra));
  }
  const base::Time started = now_();
  auto sent = client_.SendIn(ctx, workspace_, environment_, attempt.request, options);
  if (!sent) return std::unexpected(sent.error());
  chainrun::Response response;
  response.observation = ObservationOf(started, sent->result);
  response.exchange_id = sent->stored.String();
  response.url = sent->url;
  response.captured = CapturedValues(apiclient::Normalize(attempt.request).captures, sent->outcome);
  return response;
}

}  // namespace dravo::app
