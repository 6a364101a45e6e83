#include <algorithm>

#include "chainrun/execution.h"
#include "domain/chain/override.h"

namespace dravo::chainrun {
namespace {

using std::string;

bool Renewed(std::string_view outcome) {
  return outcome == chain::kAuthRefreshed || outcome == chain::kAuthSignedIn;
}

}  // namespace

bool Execution::RunStep(int i) {
  chain::StepRun& s = run_.steps[static_cast<std::size_t>(i)];
  const chain::Step& step = plan_.chain.steps[static_cast<std::size_t>(i)];

  if (step.Pause() > Duration::zero()) {
    s.state = string(chain::kStepPaused);
    s.wait_until = Now() + step.Pause();
    Publish(kEventPaused, i);
    const bool waited = Wait(step.Pause());
    s.wait_until = {};
    if (!waited) return Interrupt(i);
  }
  // The step's limits count from here, so a pause is not held against them.
  s.started_at = Now();

  l10n::Result<apiclient::Request> request =
      chain::Apply(step.override, plan_.requests[static_cast<std::size_t>(i)]);
  if (!request) {
    s.message = l10n::PhraseOf(request.error());
    s.cause = string(uptime::kCauseNotSent);
    s.reason = string(chain::kReasonOverridePath);
    s.override_row = -1;
    if (const auto* failure = request.error().Find<chain::OverrideFailure>()) {
      s.message = l10n::PhraseOf(failure->err);
      s.override_part = failure->part;
      s.override_row = failure->row;
    }
    return Fail(i);
  }

  for (int number = 1;; ++number) {
    s.state = string(chain::kStepRunning);
    s.attempts = number;
    s.wait_until = {};
    Publish(kEventAttempt, i);

    Attempt attempt;
    attempt.index = i;
    attempt.step = step;
    attempt.request = *request;
    attempt.number = number;
    attempt.variables = Variables();
    l10n::Result<Response> response = runner_.sender->Send(ctx_, attempt);
    if (Ended()) {
      if (response) Record(s, *response);
      return Interrupt(i);
    }
    const chain::Verdict verdict = Judge(step, response);
    if (response) {
      Record(s, *response);
      TakeCaptured(i, response->captured);
    }
    const int status = response ? response->observation.status_code : 0;
    // A 401 goes to a renewal first, while the step has not had one.
    const bool may_renew = status == 401 && authorized_ && s.renewal.empty();

    if (step.repeat && response) {
      s.repeat_value = Mask(chain::Actual(*step.repeat, response->observation));
      if (chain::Holds(*step.repeat, response->observation) && !may_renew) {
        const base::Time next = Now() + step.repeat->Interval();
        if (next - s.started_at > step.repeat->Limit()) {
          s.message = chain::LimitReason(*step.repeat, s.repeat_value);
          s.cause = string(uptime::kCauseCondition);
          s.reason = string(chain::kReasonRepeatLimit);
          return Fail(i);
        }
        s.state = string(chain::kStepRetrying);
        s.wait_until = next;
        s.message = {};
        s.cause.clear();
        Publish(kEventRetrying, i);
        if (!Wait(step.repeat->Interval())) return Interrupt(i);
        continue;
      }
    }

    if (verdict.passed) {
      s.state = string(chain::kStepPassed);
      s.message = {};
      s.cause.clear();
      s.finished_at = Now();
      Publish(kEventStep, i);
      return true;
    }
    s.message = Mask(verdict.failure);
    s.cause = verdict.cause;

    if (may_renew) {
      l10n::Phrase renewal_message;
      const chain::AuthState outcome = RenewForStep(i, renewal_message);
      if (Renewed(outcome)) continue;
      if (outcome == chain::kAuthStopped) return Interrupt(i);
      s.message = l10n::Phrase::New("chainrun.auth.failed", {{"error", renewal_message.text()}});
      return Fail(i);
    }

    if (step.until && s.cause != uptime::kCauseNotSent && s.cause != uptime::kCauseDenied) {
      const base::Time next = Now() + step.until->Interval();
      if (next - s.started_at > step.until->Limit()) return Fail(i);
      s.state = string(chain::kStepRetrying);
      s.wait_until = next;
      Publish(kEventRetrying, i);
      if (!Wait(step.until->Interval())) return Interrupt(i);
      continue;
    }
    return Fail(i);
  }
}

chain::AuthState Execution::RenewForStep(int i, l10n::Phrase& message) {
  chain::StepRun& s = run_.steps[static_cast<std::size_t>(i)];
  s.renewal = string(chain::kAuthRunning);
  Publish(kEventAuth, i);
  // The record keeps the first authorization; this renewal only shows in the step.
  chain::AuthRun fresh = PreparedAuth();
  const chain::AuthState outcome = Renew(fresh, i);
  run_.steps[static_cast<std::size_t>(i)].renewal = outcome;
  message = fresh.message;
  return outcome;
}

void Execution::Record(chain::StepRun& step, const Response& response) {
  if (!response.url.empty()) step.url = response.url;
  const uptime::Observation& o = response.observation;
  if (!response.exchange_id.empty() || o.status_code != 0 || o.timing.total != Duration::zero()) {
    step.exchange_id = response.exchange_id;
    step.status_code = o.status_code;
    step.duration = o.timing.total;
    step.size = o.size;
    step.server = o.server;
  }
}

void Execution::TakeCaptured(int i, const std::vector<chain::Value>& captured) {
  chain::StepRun& s = run_.steps[static_cast<std::size_t>(i)];
  s.captured.clear();
  for (chain::Value v : captured) {
    v.step = i;
    s.captured.push_back(v);
    chain::Put(run_.variables, std::move(v));
  }
}

bool Execution::Fail(int i) {
  chain::StepRun& s = run_.steps[static_cast<std::size_t>(i)];
  s.state = string(chain::kStepFailed);
  run_.state = string(chain::kRunFailed);
  EndSteps(i);
  return false;
}

bool Execution::Interrupt(int i) {
  chain::StepRun& s = run_.steps[static_cast<std::size_t>(i)];
  if (ByLimit()) {
    s.message = LimitPhrase();
    s.cause = string(uptime::kCauseTimeout);
    return Fail(i);
  }
  s.state = string(chain::kStepStopped);
  s.message = l10n::Phrase::New("chainrun.fail.stopped");
  run_.state = string(chain::kRunStopped);
  EndSteps(i);
  return false;
}

// The run ends at step i with the step's message; the steps after it do not run.
void Execution::EndSteps(int i) {
  chain::StepRun& s = run_.steps[static_cast<std::size_t>(i)];
  s.wait_until = {};
  s.finished_at = Now();
  run_.failed_step = i;
  run_.message = s.message;
  for (std::size_t j = static_cast<std::size_t>(i) + 1; j < run_.steps.size(); ++j) {
    run_.steps[j].state = string(chain::kStepNotRun);
  }
  Publish(kEventStep, i);
}

}  // namespace dravo::chainrun
