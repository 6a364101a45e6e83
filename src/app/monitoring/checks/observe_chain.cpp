/*
 * Runs a monitor's chain and folds the run into one observation, one chain summary and at most one
 * exchange. ObserveChain reads the environment and the saved chain, makes a plan and hands it to
 * the runner, which sends through MonitorChainSender. The sender gathers secrets and the last
 * exchange as it goes. After the run ObserveChain reads both back, to mask the result and to
 * attach the exchange if it belongs to the decisive step.
 */
#include "app/monitoring/checks/observe_chain.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/chains/chain_details.h"
#include "app/chains/observation.h"
#include "app/client/client_workspace.h"
#include "app/client/secret_masking.h"
#include "chainrun/runner.h"
#include "domain/apiclient/capture.h"
#include "domain/apiclient/errors.h"
#include "domain/apiclient/run_variables.h"
#include "domain/apiclient/secrets.h"
#include "domain/chain/run.h"
#include "domain/traffic/id.h"
#include "domain/traffic/vocabulary.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/errors.h"

namespace dravo::app {
namespace {

// Captures read from this view. An exchange that did not complete gives an empty one, and a body
// that is truncated or held by reference is left out, so that no value is taken from part of a
// body; status and headers are still there.
apiclient::Response CaptureView(const traffic::Exchange& exchange) {
  apiclient::Response view;
  if (!exchange.response || exchange.state != traffic::kStateCompleted) return view;
  view.status = exchange.response->status_code;
  view.headers = exchange.response->headers;
  if (exchange.response->body.ref.empty() && !exchange.response->truncated) {
    view.body = exchange.response->body.inline_bytes;
  }
  return view;
}

// Sends every request of one monitor run through the requester and keeps the last exchange,
// masked with every secret met so far in the run.
class MonitorChainSender final : public chainrun::Sender {
 public:
  MonitorChainSender(const requester::Executor& executor, std::vector<apiclient::Variable> env)
      : executor_(executor), environment_(std::move(env)) {}

  // On an error return last_ still holds the exchange of an earlier call. That is why the position
  // is stored with it: LastAt then finds that the two do not match.
  l10n::Result<chainrun::Response> Send(const base::Context& ctx,
                                        const chainrun::Attempt& attempt) override {
    apiclient::Request request = apiclient::Normalize(attempt.request);
    // Changed on the normalised copy only. Captured values go back to the runner in the response
    // instead.
    for (apiclient::Capture& capture : request.captures) capture.environment = false;
    std::vector<apiclient::RunVariable> run;
    for (const chain::Value& value : attempt.variables) {
      apiclient::RunVariable variable;
      variable.key = value.variable;
      variable.value = value.value;
      variable.secret = value.secret;
      variable.source = value.source;
      variable.path = value.path;
      run.push_back(std::move(variable));
    }
    // Laid over into a new list, so environment_ stays as it was read for the next call.
    const std::vector<apiclient::Variable> variables = apiclient::Overlay(environment_, run);
    auto missing = executor_.MissingVariables(variables, request);
    if (!missing) return std::unexpected(missing.error());
    if (!missing->empty()) {
      return std::unexpected(l10n::Error::New("core.monitoring.failure.missing-variables",
                                              {{"names", JoinedNames(*missing)}}));
    }
    const base::Time started = base::Now();
    auto result = executor_.Execute(ctx, request, variables, nullptr);
    if (!result) return std::unexpected(result.error());
    traffic::Exchange exchange = result->exchange;
    exchange.origin = traffic::kOriginUptime;

    chainrun::Response response;
    const auto captured = apiclient::CaptureAll(request.captures, CaptureView(exchange));
    // Secrets captured from this very response count too, so a token is already masked in the
    // exchange that delivered it.
    std::vector<std::string> fresh = apiclient::SecretValues(variables);
    for (const apiclient::Captured& c : captured) {
      if (c.status == apiclient::kCaptured && c.secret) fresh.push_back(c.value);
    }
    for (const apiclient::Captured& c : captured) {
      if (c.status != apiclient::kCaptured) continue;
      chain::Value value;
      value.variable = c.variable;
      value.value = c.value;
      value.secret = c.secret;
      // The index leads back to the capture rule; with an index outside the list the value is kept
      // without source and path.
      if (c.index >= 0 && static_cast<std::size_t>(c.index) < request.captures.size()) {
        value.source = request.captures[static_cast<std::size_t>(c.index)].source;
        value.path = request.captures[static_cast<std::size_t>(c.index)].path;
      }
      response.captured.push_back(std::move(value));
    }
    // Remember returns all secrets met since the run began, so one captured in step 0 is also
    // masked in the exchange of step 3.
    const std::vector<std::string> masks = EncodedVariants(Remember(fresh));
    MaskExchange(exchange, masks);
    response.observation = ObservationOf(started, *result);
    response.observation.failure = MaskPhrase(response.observation.failure, masks);
    // Read after MaskExchange, so whatever masking replaced in the address stays replaced here. A
    // raw query of a=1 adds "?a=1", an empty one adds nothing.
    if (const auto& url = exchange.request.url) {
      response.url = url->scheme + "://" + url->host + url->EscapedPath() +
                     (url->raw_query.empty() ? "" : "?" + url->raw_query);
    }
    {
      std::lock_guard lock(mu_);
      last_ = std::move(exchange);
      // A call with auth set is not a step's own request. Stored under -1, it can never be taken
      // for the exchange of a step, whose positions start at 0.
      last_index_ = attempt.auth.empty() ? attempt.index : -1;
      last_unreached_ = result->unreached_host;
    }
    return response;
  }

  std::vector<std::string> Secrets() const {
    std::lock_guard lock(mu_);
    return secrets_;
  }
  // The last exchange when its call sat at `position`.
  std::optional<traffic::Exchange> LastAt(int position, std::string& unreached) const {
    std::lock_guard lock(mu_);
    if (!last_ || last_index_ != position) return std::nullopt;
    unreached = last_unreached_;
    return last_;
  }

 private:
  // Adds the values not yet known, skips empty ones, and returns a copy of the whole list under
  // the same lock, so the caller can build its masks without holding it.
  std::vector<std::string> Remember(const std::vector<std::string>& values) {
    std::lock_guard lock(mu_);
    for (const std::string& value : values) {
      if (!value.empty() && std::ranges::find(secrets_, value) == secrets_.end()) {
        secrets_.push_back(value);
      }
    }
    return secrets_;
  }

  // Borrowed, so the executor must outlive the sender.
  const requester::Executor& executor_;
  const std::vector<apiclient::Variable> environment_;
  mutable std::mutex mu_;  // guards the members below
  std::vector<std::string> secrets_;
  std::optional<traffic::Exchange> last_;
  int last_index_ = -1;
  std::string last_unreached_;
};

// A missing chain has a message of its own; other errors are wrapped as text in a general one. The
// text is not masked here, the caller does that.
l10n::Phrase ChainProblem(const l10n::Error& error) {
  if (error.Is(vault::kChainNotFound)) {
    return l10n::Phrase::New("core.monitoring.failure.chain-missing");
  }
  return l10n::Phrase::New("core.monitoring.failure.chain",
                           {{"error", l10n::PhraseOf(error).String()}});
}

}  // namespace

Observed ObserveChain(const base::Context& ctx, const requester::Executor& executor,
                      vault::Environments& environments, vault::Collections& collections,
                      base::Time at, const vault::MonitorEntry& monitor,
                      std::chrono::nanoseconds limit, chain::TokenStore* tokens) {
  Observed out;
  // Set from the start, so a check that ends early still carries an empty chain summary, whereas
  // ObserveRequest leaves it unset.
  out.chain = uptime::ChainBeat{};
  std::vector<apiclient::Variable> variables;
  // Without an environment the chain runs with no variables; one that is named but cannot be read
  // ends the check.
  if (!monitor.environment_id.empty()) {
    auto read =
        EnvironmentVariables(ctx, environments, apiclient::EnvironmentID(monitor.environment_id));
    if (!read) {
      out.observation = NoEnvironment(at, read.error());
      out.environment_missing = read.error().Is(apiclient::kEnvironmentNotFound);
      return out;
    }
    variables = std::move(*read);
  }
  // Taken before the variables move into the sender; needed only when no plan can be made.
  const std::vector<std::string> secrets = apiclient::SecretValues(variables);

  auto saved = collections.Chain(ctx, chain::ID(monitor.chain));
  // A failed read of the chain becomes a failed plan, so both failures leave through the one exit
  // below.
  l10n::Result<chainrun::RunPlan> plan =
      saved ? ChainPlan(ctx, collections, monitor.environment_id, *saved)
            : l10n::Result<chainrun::RunPlan>(std::unexpected(saved.error()));
  if (!plan) {
    out.secrets = EncodedVariants(secrets);
    out.observation.at = at;
    out.observation.failure = MaskPhrase(ChainProblem(plan.error()), out.secrets);
    out.observation.cause = std::string(uptime::kCauseNotSent);
    return out;
  }

  MonitorChainSender sender(executor, std::move(variables));
  chainrun::SystemClock clock;
  chainrun::Runner runner{.clock = &clock, .sender = &sender, .tokens = tokens, .limit = limit};
  chain::Run record;
  record.id = traffic::NewID().String();
  record.chain_id = plan->chain.id;
  record.chain_name = plan->chain.name;
  record.environment = monitor.environment_id;
  // Step indexes start at 0, so -1 stands for no failed step.
  record.failed_step = -1;
  const chain::Run run = runner.Run(ctx, nullptr, *plan, std::move(record));

  out.secrets = EncodedVariants(sender.Secrets());
  out.observation = chain::Observation(run);
  // Dated by the time the caller passed in, as on the early exits.
  out.observation.at = at;
  out.observation.failure = MaskPhrase(out.observation.failure, out.secrets);
  out.chain = chain::Beat(run);
  const bool passed = run.state == chain::kRunPassed;
  // A passed run of 3 steps asks for position 2, a run that broke at step 1 asks for 1. If step 1
  // was never sent, the last exchange is that of step 0, the positions differ and no exchange is
  // attached.
  const int decisive = passed ? static_cast<int>(run.steps.size()) - 1 : run.failed_step;
  std::string unreached;
  out.exchange = sender.LastAt(decisive, unreached);
  if (out.exchange && !passed) out.observation.unreached_host = unreached;
  // A run can fail with failed_step still at -1, so the index is checked before it is used.
  if (!passed && run.failed_step >= 0 &&
      static_cast<std::size_t>(run.failed_step) < run.steps.size()) {
    out.step = run.steps[static_cast<std::size_t>(run.failed_step)].name;
  }
  return out;
}

}  // namespace dravo::app
