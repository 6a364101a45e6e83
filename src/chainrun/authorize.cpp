#include "chainrun/execution.h"
#include "domain/apiclient/capture.h"
#include "domain/chain/auth.h"
#include "domain/chain/expiry.h"

namespace dravo::chainrun {
namespace {

using std::string;

chain::AuthCall Described(const apiclient::Request& request, std::string_view state) {
  chain::AuthCall call;
  call.request_id = request.id;
  call.name = request.name;
  call.method = request.method;
  call.url = request.url;
  call.state = string(state);
  return call;
}

}  // namespace

chain::AuthRun Execution::PreparedAuth() const {
  chain::AuthRun auth;
  auth.state = string(chain::kAuthWaiting);
  auth.sign_in = Described(plan_.auth->sign_in, chain::kStepWaiting);
  if (plan_.auth->refresh) {
    auth.refresh = Described(*plan_.auth->refresh, chain::kStepWaiting);
  } else {
    auth.refresh.state = string(chain::kStepNotRun);
  }
  return auth;
}

bool Execution::Authorize() {
  chain::AuthRun& auth = *run_.auth;
  auth.state = string(chain::kAuthRunning);
  if (std::optional<chain::Token> saved = LoadToken()) {
    Adopt(*saved);
    if (token_.Usable(Now())) {
      auth.state = string(chain::kAuthReused);
      auth.expires_at = token_.expires_at;
      auth.refresh.state = string(chain::kStepNotRun);
      auth.sign_in.state = string(chain::kStepNotRun);
      Publish(kEventAuth, -1);
      return true;
    }
  }
  Publish(kEventAuth, -1);
  const chain::AuthState outcome = Renew(auth, -1);
  if (outcome == chain::kAuthRefreshed || outcome == chain::kAuthSignedIn) {
    auth.state = outcome;
    Publish(kEventAuth, -1);
    return true;
  }
  if (outcome == chain::kAuthStopped && !ByLimit()) {
    auth.state = string(chain::kAuthStopped);
    run_.state = string(chain::kRunStopped);
    run_.message = l10n::Phrase::New("chainrun.fail.stopped");
  } else {
    auth.state = string(chain::kAuthFailed);
    run_.state = string(chain::kRunFailed);
    if (outcome == chain::kAuthStopped) {
      auth.message = LimitPhrase();
      run_.message = auth.message;
    } else {
      run_.message = l10n::Phrase::New("chainrun.auth.failed", {{"error", auth.message.text()}});
    }
  }
  run_.failed_step = -1;
  for (chain::StepRun& step : run_.steps) step.state = string(chain::kStepNotRun);
  Publish(kEventAuth, -1);
  return false;
}

chain::AuthState Execution::Renew(chain::AuthRun& auth, int position) {
  if (plan_.auth->refresh && chain::CanRefresh(Block(), token_)) {
    if (auto token = Call(auth.refresh, *plan_.auth->refresh, chain::kAuthRefresh, position)) {
      Keep(auth, std::move(*token));
      auth.sign_in.state = string(chain::kStepNotRun);
      return string(chain::kAuthRefreshed);
    }
    if (Ended()) return string(chain::kAuthStopped);
    auth.message = auth.refresh.message;
  } else {
    auth.refresh.state = string(chain::kStepNotRun);
  }
  if (auto token = Call(auth.sign_in, plan_.auth->sign_in, chain::kAuthSignIn, position)) {
    Keep(auth, std::move(*token));
    return string(chain::kAuthSignedIn);
  }
  if (Ended()) return string(chain::kAuthStopped);
  auth.message = auth.sign_in.message;
  Forget();
  return string(chain::kAuthFailed);
}

std::optional<chain::Token> Execution::Call(chain::AuthCall& call,
                                            const apiclient::Request& request,
                                            std::string_view kind, int position) {
  apiclient::Request sent = request;
  for (apiclient::Capture& capture : chain::Captures(Block())) sent.captures.push_back(capture);
  call = Described(request, chain::kStepRunning);
  call.started_at = Now();
  Publish(kEventAuth, position);

  Attempt attempt;
  attempt.auth = string(kind);
  attempt.index = -1;
  attempt.request = std::move(sent);
  attempt.number = 1;
  attempt.variables = Variables();
  l10n::Result<Response> response = runner_.sender->Send(ctx_, attempt);
  if (response) {
    const uptime::Observation& o = response->observation;
    call.exchange_id = response->exchange_id;
    call.status_code = o.status_code;
    call.duration = o.timing.total;
    call.size = o.size;
    call.server = o.server;
  }
  call.finished_at = Now();
  if (Ended()) {
    call.state = string(chain::kStepStopped);
    return std::nullopt;
  }
  const chain::Verdict verdict = Judge(chain::Step{}, response);
  if (!verdict.passed) {
    call.state = string(chain::kStepFailed);
    call.message = Mask(verdict.failure);
    call.cause = verdict.cause;
    return std::nullopt;
  }
  chain::Token token = Extract(response->observation);
  if (token.Present()) {
    call.state = string(chain::kStepPassed);
    return token;
  }
  call.state = string(chain::kStepFailed);
  call.message = l10n::Phrase::New("chainrun.auth.no-token", {{"path", Block().token_path}});
  call.cause = string(uptime::kCauseCondition);
  return std::nullopt;
}

chain::Token Execution::Extract(const uptime::Observation& observation) const {
  const chain::Auth& block = Block();
  std::vector<apiclient::Capture> captures = chain::Captures(block);
  const bool reads_refresh = !block.refresh_path.empty();
  int expiry = -1;
  if (!block.expires_path.empty()) {
    apiclient::Capture rule;
    rule.enabled = true;
    rule.source = string(apiclient::kCaptureBody);
    rule.path = block.expires_path;
    rule.variable = "expires";
    expiry = static_cast<int>(captures.size());
    captures.push_back(std::move(rule));
  }
  const apiclient::Response response{observation.status_code, observation.headers,
                                     observation.body};
  chain::Token token;
  const base::Time now = Now();
  for (const apiclient::Captured& result : apiclient::CaptureAll(captures, response)) {
    if (result.status != apiclient::kCaptured) continue;
    if (result.index == 0) {
      token.value = result.value;
    } else if (result.index == expiry) {
      token.expires_at = chain::ExpiryOf(result.value, now);
    } else if (reads_refresh && result.index == 1) {
      token.refresh = result.value;
    }
  }
  // A refresh answer need not send a new refresh token: the one at hand stays good.
  if (reads_refresh && token.refresh.empty()) token.refresh = token_.refresh;
  token.obtained_at = now;
  token.fingerprint = chain::Fingerprint(block);
  return token;
}

void Execution::Adopt(chain::Token token) {
  token_ = std::move(token);
  values_.clear();
  const chain::Auth& block = Block();
  auto value = [&](const string& variable, const string& text, const string& path) {
    chain::Value v;
    v.variable = variable;
    v.value = text;
    v.secret = true;
    v.step = -1;
    v.source = string(apiclient::kCaptureBody);
    v.path = path;
    values_.push_back(std::move(v));
  };
  value(block.token_variable, token_.value, block.token_path);
  if (!block.refresh_path.empty() && !token_.refresh.empty()) {
    value(block.refresh_variable, token_.refresh, block.refresh_path);
  }
}

void Execution::Keep(chain::AuthRun& auth, chain::Token token) {
  Adopt(std::move(token));
  // The run goes on without a saved token: the next one signs in again.
  if (runner_.tokens) (void)runner_.tokens->SaveToken(ctx_, plan_.auth->key, token_);
  auth.expires_at = token_.expires_at;
}

void Execution::Forget() {
  token_ = {};
  values_.clear();
  if (runner_.tokens) (void)runner_.tokens->SaveToken(ctx_, plan_.auth->key, chain::Token{});
}

std::optional<chain::Token> Execution::LoadToken() {
  if (!runner_.tokens) return std::nullopt;
  auto found = runner_.tokens->GetToken(ctx_, plan_.auth->key);
  if (!found || !found->found || !found->token.Present() ||
      found->token.fingerprint != chain::Fingerprint(Block())) {
    return std::nullopt;
  }
  return found->token;
}

}  // namespace dravo::chainrun
