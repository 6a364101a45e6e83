/*
 * Carries one request from variables to a stored exchange, and lets a capture rule run again later
 * on a stored response. Send wraps SendIn, which resolves the variables, executes the request,
 * applies the capture rules to the clear answer, and masks a copy before saving it. CaptureNow
 * takes the same capture steps but starts from the stored, already masked row. Both meet in the
 * workspace's run values and environment store, and subscribers hear of a run value change only
 * when the values really changed. The order matters throughout: captures come before masking, and
 * masking comes before storing.
 */
#include "app/client/client_scenarios.h"

#include <algorithm>
#include <mutex>

#include "app/client/body_file_masking.h"
#include "app/client/body_store_spool.h"
#include "app/client/client_workspace.h"
#include "app/client/import_drafts.h"
#include "app/client/run_variables.h"
#include "app/client/secret_masking.h"
#include "app/shared/errors.h"
#include "base/event_hub.h"
#include "base/strings.h"
#include "domain/apiclient/secrets.h"
#include "domain/traffic/repository.h"
#include "l10n/lang.h"
#include "platform/capture/spool.h"
#include "platform/storage/bodyfiles/store.h"
#include "platform/storage/vault/environments.h"

namespace dravo::app {

namespace {

// Gives the capture rules what they may read of a fresh exchange. An exchange that did not
// complete yields an empty view. A body that was cut short or moved to a file is left out while
// status and headers stay, so no rule takes a value from half a body.
apiclient::Response ViewOf(const traffic::Exchange& exchange) {
  apiclient::Response view;
  if (!exchange.response || exchange.state != traffic::kStateCompleted) return view;
  const auto& response = *exchange.response;
  view.status = response.status_code;
  view.headers = response.headers;
  if (response.body.ref.empty() && !response.truncated) view.body = response.body.inline_bytes;
  return view;
}

// The same rules for a stored row, so that a rule run later by CaptureNow sees a body under the
// same conditions as during the send.
apiclient::Response ViewOf(const traffic::Detail& detail) {
  apiclient::Response view;
  if (detail.state != traffic::kStateCompleted) return view;
  view.status = detail.status_code;
  view.headers = detail.response_headers;
  if (detail.response_body_ref.empty() && !detail.response_truncated) {
    view.body = detail.response_body;
  }
  return view;
}

// Secret values of `added` that `known` does not hold, in their order.
std::vector<std::string> NewSecrets(const std::vector<std::string>& all,
                                    const std::vector<std::string>& known) {
  // The scan is linear for each value. Order is kept, and a value that occurs twice in `all` is
  // returned twice.
  std::vector<std::string> out;
  for (const auto& value : all) {
    if (std::find(known.begin(), known.end(), value) == known.end()) out.push_back(value);
  }
  return out;
}

// Unlike an overlay, this keeps both entries when a key occurs in both lists. The callers need
// that: when a capture replaces a secret, the old value and the new one must both reach
// SecretValues and be masked.
std::vector<apiclient::Variable> Concat(std::vector<apiclient::Variable> a,
                                        const std::vector<apiclient::Variable>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string RequestURL(const traffic::Exchange& exchange) {
  if (!exchange.request.url) return {};
  const auto& url = *exchange.request.url;
  std::string text = url.scheme + "://" + url.host + url.EscapedPath();
  if (!url.raw_query.empty()) text += "?" + url.raw_query;
  return text;
}

}  // namespace

// The clock default has to be set before the drafts are created, because they receive `deps_.now`
// here and would otherwise get an empty function.
ClientScenarios::ClientScenarios(ClientDeps deps) : deps_(std::move(deps)) {
  if (!deps_.now) deps_.now = [] { return base::Now(); };
  if (!deps_.fetcher) deps_.fetcher = fetch::Fetcher::New(deps_.executor.UserAgent());
  drafts_ = std::make_shared<ImportDrafts>(deps_.now);
}

void ClientScenarios::PublishRunVariables(ClientWorkspace& workspace) {
  if (!deps_.events) return;
  // The event carries references, so the list and the identifier are kept in locals that outlive
  // the Publish call. A listener that needs them longer must copy them.
  const auto items = workspace.RunValues().List();
  const std::string id = workspace.WorkspaceID();
  deps_.events->Publish(RunVariablesChanged{.workspace = id, .variables = items});
}

std::vector<apiclient::RunVariable> ClientScenarios::RunVariables() {
  auto workspace = deps_.workspace();
  if (!workspace) return {};
  return (*workspace)->RunValues().List();
}

l10n::Result<void> ClientScenarios::RemoveRunVariable(const std::string& key) {
  auto workspace = deps_.workspace();
  if (!workspace) return std::unexpected(workspace.error());
  // Publishes only when Remove reports a change, so removing an unknown key succeeds silently.
  if ((*workspace)->RunValues().Remove(key)) PublishRunVariables(**workspace);
  return {};
}

l10n::Result<void> ClientScenarios::ClearRunVariables() {
  auto workspace = deps_.workspace();
  if (!workspace) return std::unexpected(workspace.error());
  if ((*workspace)->RunValues().Clear()) PublishRunVariables(**workspace);
  return {};
}

l10n::Result<std::vector<apiclient::Variable>> ClientScenarios::ClientVariables(
    const base::Context& ctx, ClientWorkspace& workspace, const std::string& environment) {
  auto variables = EnvironmentVariables(ctx, workspace.EnvironmentStore(),
                                        apiclient::EnvironmentID(environment));
  if (!variables) return variables;
  // The second list wins: a run variable hides an environment variable of the same key. An
  // environment that cannot be read is an error here, and the run variables alone are not used in
  // its place.
  return apiclient::Overlay(*variables, workspace.RunValues().List());
}

// Turns a storage error into a note for the user. The request has already been answered at this
// point, so the error is logged and reported beside the outcome and does not fail the call.
CaptureProblem ClientScenarios::EnvironmentFailed(const l10n::Error& error) {
  deps_.logger.Warn("store captured variables in environment", {{"error", error}});
  return {
      std::string(kProblemEnvironmentFailed),
      l10n::T("core.client-scenarios.capture.environment-failed", {{"error", error.Message()}})};
}

// Writes the captured values meant for the environment and returns its name with a problem, if
// there was one. Nothing to write gives an empty name and no problem; a failed read or save gives
// an empty name and a problem.
std::pair<std::string, std::optional<CaptureProblem>> ClientScenarios::StoreCaptured(
    const base::Context& ctx, ClientWorkspace& workspace, const std::string& environment,
    const std::vector<apiclient::Captured>& results) {
  const auto updates = apiclient::EnvironmentUpdates(results);
  // Has to come before the check for a blank environment, or each send without an environment
  // would report a problem even when no rule writes to one.
  if (updates.empty()) return {};
  if (base::TrimSpace(environment).empty()) {
    return {{},
            CaptureProblem{std::string(kProblemNoEnvironment),
                           l10n::T("core.client-scenarios.capture.no-environment")}};
  }
  auto stored = workspace.EnvironmentStore().Get(ctx, apiclient::EnvironmentID(environment));
  if (!stored) return {{}, EnvironmentFailed(stored.error())};
  auto updated = apiclient::UpdateEnvironmentVariables(stored->variables, updates);
  // Equal values cause no write, yet the name is still returned, because the environment does hold
  // what was captured.
  if (!updated.changed) return {stored->name, std::nullopt};
  // Starts from a full copy so that everything but the variables is saved back as it was read.
  apiclient::Environment next = *stored;
  next.variables = std::move(updated.variables);
  auto saved = workspace.SaveEnvironment(ctx, next);
  if (!saved) return {{}, EnvironmentFailed(saved.error())};
  return {saved->name, std::nullopt};
}

l10n::Result<SendOutcome> ClientScenarios::Send(const base::Context& ctx,
                                                const std::string& environment,
                                                const apiclient::Request& request) {
  auto workspace = deps_.workspace();
  if (!workspace) return std::unexpected(workspace.error());
  // Held until the stored exchange is read back, so a closing workspace waits for that too.
  auto lease = (*workspace)->Sends().Enter(ctx);
  if (!lease) return std::unexpected(kNoWorkspace);
  // SendIn enters Sends() again under this lease's context. The outer lease covers the read below,
  // after SendIn has released its own.
  auto road = SendIn(lease->Context(), **workspace, environment, request, {});
  if (!road) return std::unexpected(road.error());
  // Published before the row is read back, so listeners learn of the stored exchange even if that
  // read fails.
  if (deps_.events) {
    const std::string id = (*workspace)->WorkspaceID();
    deps_.events->Publish(SendStored{.workspace = id, .exchange = road->stored});
  }
  SendOutcome outcome = std::move(road->outcome);
  auto* exchanges = (*workspace)->ClientExchanges();
  if (exchanges == nullptr) return std::unexpected(kNoWorkspace);
  // Reads without the caller's cancellation, so a caller who cancelled during the send still gets
  // the stored row.
  auto detail = exchanges->Get(ctx.WithoutCancel(), road->stored);
  if (!detail) return std::unexpected(detail.error());
  outcome.detail = std::move(*detail);
  return outcome;
}

l10n::Result<RoadResult> ClientScenarios::SendIn(const base::Context& given_ctx,
                                                 ClientWorkspace& workspace,
                                                 const std::string& environment,
                                                 apiclient::Request request,
                                                 const RoadOptions& options) {
  // The workspace stays open until the exchange is stored; closing it cancels the send.
  auto lease = workspace.Sends().Enter(given_ctx);
  if (!lease) return std::unexpected(kNoWorkspace);
  const base::Context& ctx = lease->Context();
  request = apiclient::Normalize(std::move(request));
  // Chain steps may send every captured value to the environment. The flag is set on this
  // function's own copy of the request, so the caller's rules stay as they were.
  if (options.capture_into_environment) {
    for (auto& capture : request.captures) capture.environment = true;
  }
  auto variables = ClientVariables(ctx, workspace, environment);
  if (!variables) return std::unexpected(variables.error());
  // Laid on last, so extra values win over run variables, which in turn win over the environment.
  if (!options.extra.empty()) *variables = apiclient::Overlay(*variables, options.extra);
  // What fails before sending may quote the resolved address: it is logged and shown masked.
  const auto known = apiclient::SecretValues(*variables);
  // A strict send stops before anything goes out and names all gaps at once: missing "host" and
  // "id" are reported as "host, id".
  if (options.strict) {
    auto missing = deps_.executor.MissingVariables(*variables, request);
    if (!missing) return std::unexpected(MaskError(missing.error(), known));
    if (!missing->empty()) {
      std::string names;
      for (const auto& name : *missing) names += (names.empty() ? "" : ", ") + name;
      return std::unexpected(
          l10n::Error::New("core.client-scenarios.error.missing-variables", {{"names", names}}));
    }
  }
  auto spool = std::make_shared<BodyStoreSpool>(workspace.BodyFiles());
  auto sent = deps_.executor.Execute(ctx, request, *variables, spool);
  if (!sent) return std::unexpected(MaskError(sent.error(), known));

  // From here on the caller's cancellation no longer counts: what was sent is kept.
  const base::Context after = ctx.WithoutCancel();
  RoadResult road;
  road.result = std::move(*sent);
  // A copy, because two versions are needed from here on: `road.result` keeps the clear exchange
  // for the caller, while this one is masked and stored.
  traffic::Exchange exchange = road.result.exchange;
  exchange.chain = options.chain;

  road.outcome.missing = road.result.missing;
  // Must run before MaskExchange, otherwise the rules would capture the mask in place of the
  // value.
  road.outcome.captures = apiclient::CaptureAll(request.captures, ViewOf(exchange));
  auto fresh = apiclient::RunVariablesFrom(road.outcome.captures, deps_.now(), request);
  if (workspace.RunValues().Set(fresh)) PublishRunVariables(workspace);
  auto [name, problem] = StoreCaptured(after, workspace, environment, road.outcome.captures);
  road.outcome.environment = std::move(name);
  road.outcome.problem = std::move(problem);

  // Includes secrets captured just now, so a token is hidden even in the response that delivered
  // it.
  const auto secrets = apiclient::SecretValues(
      Concat(*variables, CapturedSecrets(road.outcome.captures, *variables)));
  MaskExchange(exchange, secrets);
  MaskBodyFiles(&workspace.BodyFiles(), deps_.logger, exchange, secrets);
  // Only the failure is copied back masked, since it may quote the resolved address. The rest of
  // the result stays clear.
  road.result.exchange.failure = exchange.failure;
  // Older exchanges are offered for masking only for values that were not secret before this send.
  if (auto added = NewSecrets(secrets, known); !added.empty()) workspace.MaskHistory(added);

  auto* exchanges = workspace.ClientExchanges();
  if (exchanges == nullptr) return std::unexpected(kNoWorkspace);
  auto saved = exchanges->SaveBatch(after, {exchange});
  if (!saved) return std::unexpected(saved.error());
  // Takes the identifier the store reports and falls back to the exchange's own when the batch
  // comes back empty.
  road.stored = saved->empty() ? exchange.id : saved->front().exchange.id;
  road.url = RequestURL(exchange);
  return road;
}

l10n::Result<CaptureNowOutcome> ClientScenarios::CaptureNow(const base::Context& ctx,
                                                            const traffic::ID& id, int rule,
                                                            const std::string& environment,
                                                            const apiclient::Request& given) {
  auto workspace = deps_.workspace();
  if (!workspace) return std::unexpected(workspace.error());
  ClientWorkspace& space = **workspace;
  // The index is checked against the normalized rules, so `rule` counts positions in that list.
  // With one rule only 0 is valid.
  const apiclient::Request request = apiclient::Normalize(given);
  if (rule < 0 || rule >= static_cast<int>(request.captures.size())) {
    return std::unexpected(kNoCaptureRule);
  }
  auto* exchanges = space.ClientExchanges();
  if (exchanges == nullptr) return std::unexpected(kNoWorkspace);
  auto detail = exchanges->Get(ctx, id);
  if (!detail) return std::unexpected(detail.error());
  if (detail->origin != traffic::kOriginClient) return std::unexpected(kNotClientExchange);

  auto results =
      apiclient::CaptureAll({request.captures[static_cast<std::size_t>(rule)]}, ViewOf(*detail));
  CaptureNowOutcome outcome;
  outcome.capture = results.front();
  // CaptureAll was given a list of one, so the caller's position is put back into the result.
  outcome.capture.index = rule;
  // The stored row may already hold the mask where the value was. Returning here, before any
  // write, keeps the mask from replacing a good run variable or environment value.
  if (outcome.capture.status == apiclient::kCaptured &&
      outcome.capture.value.find(apiclient::kMask) != std::string::npos) {
    outcome.capture.value.clear();
    outcome.capture.status = std::string(kCaptureMasked);
    return outcome;
  }
  results = {outcome.capture};
  auto variables = ClientVariables(ctx, space, environment);
  // Unlike in SendIn, an unreadable environment does not stop the capture. The run variables still
  // supply known secrets, and StoreCaptured reports the problem if the rule writes to the
  // environment.
  if (!variables) variables = apiclient::Overlay({}, space.RunValues().List());
  const auto known = apiclient::SecretValues(*variables);
  const auto secrets =
      apiclient::SecretValues(Concat(*variables, CapturedSecrets(results, *variables)));
  if (auto added = NewSecrets(secrets, known); !added.empty()) space.MaskHistory(added);
  if (space.RunValues().Set(apiclient::RunVariablesFrom(results, deps_.now(), request))) {
    PublishRunVariables(space);
  }
  auto [name, problem] = StoreCaptured(ctx.WithoutCancel(), space, environment, results);
  outcome.environment = std::move(name);
  outcome.problem = std::move(problem);
  return outcome;
}

// Returns the workspace together with the row, so the caller shares ownership of it for as long as
// it uses the result.
l10n::Result<ClientScenarios::StoredExchange> ClientScenarios::Stored(const base::Context& ctx,
                                                                      const traffic::ID& id) {
  auto workspace = deps_.workspace();
  if (!workspace) return std::unexpected(workspace.error());
  auto* exchanges = (*workspace)->ClientExchanges();
  if (exchanges == nullptr) return std::unexpected(kNoWorkspace);
  auto detail = exchanges->Get(ctx, id);
  if (!detail) return std::unexpected(detail.error());
  return StoredExchange{std::move(*workspace), std::move(*detail)};
}

l10n::Result<apiclient::CaptureHints> ClientScenarios::CaptureHints(const base::Context& ctx,
                                                                    const traffic::ID& id) {
  auto stored = Stored(ctx, id);
  if (!stored) return std::unexpected(stored.error());
  // The hints come from the stored row and so see masked values. There is no origin check, so
  // exchanges from other origins are accepted too.
  return apiclient::HintsFor(ViewOf(stored->detail));
}

}  // namespace dravo::app
