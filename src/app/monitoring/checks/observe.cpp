/*
 * Turns one request monitor into an observation: it reads the environment's variables, looks for
 * undefined placeholders, executes the request and masks the result. An unreadable environment,
 * missing variables and a failed execution each end early with a not-sent observation and no
 * exchange, so the caller gets the same shape to record in every case.
 */
#include "app/monitoring/checks/observe.h"

#include "app/chains/observation.h"
#include "app/client/client_workspace.h"
#include "app/client/secret_masking.h"
#include "domain/apiclient/errors.h"
#include "domain/apiclient/secrets.h"
#include "domain/traffic/vocabulary.h"

namespace dravo::app {
namespace {

uptime::Observation NotSent(base::Time at, l10n::Phrase failure) {
  uptime::Observation o;
  o.at = at;
  o.failure = std::move(failure);
  o.cause = std::string(uptime::kCauseNotSent);
  return o;
}

}  // namespace

std::string JoinedNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

uptime::Observation NoEnvironment(base::Time at, const l10n::Error& error) {
  return NotSent(at, l10n::Phrase::New("core.monitoring.failure.no-environment",
                                       {{"error", error.Message()}}));
}

Observed ObserveRequest(const base::Context& ctx, const requester::Executor& executor,
                        vault::Environments& environments, base::Time at,
                        const vault::MonitorEntry& monitor) {
  Observed out;
  auto variables =
      EnvironmentVariables(ctx, environments, apiclient::EnvironmentID(monitor.environment_id));
  if (!variables) {
    out.observation = NoEnvironment(at, variables.error());
    // Set only when the environment does not exist; another read error gives the same kind of
    // observation with the flag left false.
    out.environment_missing = variables.error().Is(apiclient::kEnvironmentNotFound);
    return out;
  }
  // Gathered before anything is sent, because the error path of Execute needs the masks as well.
  out.secrets = EncodedVariants(apiclient::SecretValues(*variables));
  // A request with undefined placeholders would go out with them as written: to a host named
  // after the placeholder, or with a literal token. It is not sent.
  auto missing = executor.MissingVariables(*variables, monitor.request);
  if (missing && !missing->empty()) {
    out.observation = NotSent(at, l10n::Phrase::New("core.monitoring.failure.missing-variables",
                                                    {{"names", JoinedNames(*missing)}}));
    return out;
  }
  auto result = executor.Execute(ctx, monitor.request, *variables, nullptr);
  if (!result) {
    out.observation = NotSent(at, MaskPhrase(l10n::PhraseOf(result.error()), out.secrets));
    return out;
  }
  // The observation is made from the unmasked result, so its failure phrase is masked separately
  // from the exchange copied below.
  out.observation = ObservationOf(at, *result);
  out.observation.failure = MaskPhrase(out.observation.failure, out.secrets);
  traffic::Exchange exchange = result->exchange;
  exchange.origin = traffic::kOriginUptime;
  MaskExchange(exchange, out.secrets);
  out.exchange = std::move(exchange);
  return out;
}

}  // namespace dravo::app
