#include "domain/chain/run.h"

#include <algorithm>
#include <utility>

#include "domain/chain/problem.h"

namespace dravo::chain {
namespace {

using uptime::AuthOutcome;

AuthOutcome OutcomeOf(std::string_view state) {
  if (state == kAuthReused) return AuthOutcome::kReused;
  if (state == kAuthRefreshed) return AuthOutcome::kRefreshed;
  if (state == kAuthSignedIn) return AuthOutcome::kSignedIn;
  if (state == kAuthFailed || state == kAuthStopped) return AuthOutcome::kFailed;
  return AuthOutcome::kNone;
}

bool ValidStep(const Run& run, int position) {
  return position >= 0 && position < static_cast<int>(run.steps.size());
}

void CutOff(AuthCall& call, base::Time at) {
  if (call.state == kStepRunning) {
    call.state = kStepStopped;
    call.finished_at = at;
  } else if (call.state == kStepWaiting) {
    call.state = kStepNotRun;
  }
}

// The call of the sign-in that decided a run which broke there.
const AuthCall& DecisiveAuthCall(const AuthRun& auth) {
  return auth.sign_in.Sent() ? auth.sign_in : auth.refresh;
}

}  // namespace

bool RunFinished(std::string_view state) { return state != kRunRunning; }

bool AuthFinished(std::string_view state) { return state != kAuthWaiting && state != kAuthRunning; }

Duration Run::Duration() const {
  if (base::IsZero(finished_at)) return {};
  return finished_at - started_at;
}

void Put(std::vector<Value>& values, Value value) {
  auto same = std::find_if(values.begin(), values.end(),
                           [&](const Value& o) { return o.variable == value.variable; });
  if (same != values.end()) {
    *same = std::move(value);
  } else {
    values.push_back(std::move(value));
  }
}

// The records hold values only, so a copy is already deep.
Run Clone(const Run& run) { return run; }

std::vector<std::string> SecretValues(const Run& run) {
  std::vector<std::string> secrets;
  auto take = [&](const std::vector<Value>& values) {
    for (const Value& v : values) {
      if (v.secret && !v.value.empty() && v.value != kSecretMask &&
          std::find(secrets.begin(), secrets.end(), v.value) == secrets.end()) {
        secrets.push_back(v.value);
      }
    }
  };
  take(run.variables);
  for (const StepRun& step : run.steps) take(step.captured);
  // The longer first, so that a secret holding another is masked whole.
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return secrets;
}

std::string Masked(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + kSecretMask.size())) {
      text.replace(at, secret.size(), kSecretMask);
    }
  }
  return text;
}

l10n::Phrase Masked(const l10n::Phrase& phrase, const std::vector<std::string>& secrets) {
  if (secrets.empty() || phrase.IsZero()) return phrase;
  std::string text = Masked(phrase.text(), secrets);
  if (phrase.key().empty()) return l10n::Phrase::Literal(std::move(text));
  l10n::Args args = phrase.args();
  for (auto& [name, arg] : args) {
    if (const auto* s = std::get_if<std::string>(&arg.value()))
      arg = l10n::Arg(Masked(*s, secrets));
  }
  return l10n::Phrase::Restore(phrase.key(), args, std::move(text));
}

Run Redacted(const Run& run) {
  Run copy = Clone(run);
  const std::vector<std::string> secrets = SecretValues(run);
  auto hide = [](std::vector<Value>& values) {
    for (Value& v : values) {
      if (v.secret) v.value = std::string(kSecretMask);
    }
  };
  hide(copy.variables);
  copy.message = Masked(copy.message, secrets);
  for (StepRun& step : copy.steps) {
    hide(step.captured);
    step.message = Masked(step.message, secrets);
    step.repeat_value = Masked(std::move(step.repeat_value), secrets);
  }
  if (copy.auth) {
    copy.auth->message = Masked(copy.auth->message, secrets);
    copy.auth->refresh.message = Masked(copy.auth->refresh.message, secrets);
    copy.auth->sign_in.message = Masked(copy.auth->sign_in.message, secrets);
  }
  return copy;
}

Run Interrupted(const Run& run, base::Time at) {
  if (run.state != kRunRunning) return run;
  Run copy = Clone(run);
  copy.state = std::string(kRunStopped);
  copy.finished_at = at;
  if (copy.auth && !AuthFinished(copy.auth->state)) {
    copy.auth->state = std::string(kAuthStopped);
    CutOff(copy.auth->refresh, at);
    CutOff(copy.auth->sign_in, at);
  }
  for (StepRun& step : copy.steps) {
    const std::string& s = step.state;
    if (s == kStepWaiting) {
      step.state = std::string(kStepNotRun);
    } else if (s != kStepPassed && s != kStepFailed && s != kStepStopped && s != kStepNotRun) {
      step.state = std::string(kStepStopped);
      step.wait_until = {};
    }
    if (step.renewal == kAuthRunning) step.renewal = std::string(kAuthStopped);
  }
  return copy;
}

uptime::Observation Observation(const Run& run) {
  uptime::Observation o;
  o.at = run.started_at;
  o.timing.total = run.Duration();
  for (const StepRun& step : run.steps) o.size += step.size;
  const bool passed = run.state == kRunPassed;
  if (passed || run.failed_step != -1 || !run.auth) {
    const StepRun* decisive = nullptr;
    if (!passed && ValidStep(run, run.failed_step)) {
      decisive = &run.steps[static_cast<std::size_t>(run.failed_step)];
    } else if (!run.steps.empty()) {
      decisive = &run.steps.back();
    }
    if (decisive) {
      o.status_code = decisive->status_code;
      o.server = decisive->server;
      o.cause = decisive->cause;
    }
  } else {
    const AuthCall& call = DecisiveAuthCall(*run.auth);
    o.status_code = call.status_code;
    o.server = call.server;
    o.cause = call.cause;
  }
  if (passed) {
    o.cause.clear();
    return o;
  }
  o.failure = run.message.IsZero() ? l10n::Phrase::New("chainrun.fail.stopped") : run.message;
  if (o.cause.empty()) o.cause = std::string(uptime::kCauseUnknown);
  return o;
}

uptime::ChainBeat Beat(const Run& run) {
  uptime::ChainBeat beat;
  std::size_t counted = 0;
  if (run.state == kRunPassed) {
    counted = run.steps.size();
  } else if (run.failed_step == -1) {
    beat.break_at = kSignInBreak;
  } else if (ValidStep(run, run.failed_step)) {
    beat.break_at = BreakStep(run.failed_step);
    counted = static_cast<std::size_t>(run.failed_step) + 1;
  }
  if (run.auth) {
    beat.auth = OutcomeOf(run.auth->state);
    beat.auth_total = run.auth->Duration();
  }
  for (std::size_t i = 0; i < counted; ++i) {
    const StepRun& step = run.steps[i];
    beat.steps.push_back(step.duration);
    if (!step.renewal.empty()) beat.renewal = OutcomeOf(step.renewal);
  }
  return beat;
}

std::string BreakName(const Run& run) {
  if (run.state == kRunPassed) return {};
  if (run.failed_step == -1 && run.auth) return DecisiveAuthCall(*run.auth).name;
  if (ValidStep(run, run.failed_step))
    return run.steps[static_cast<std::size_t>(run.failed_step)].name;
  return {};
}

}  // namespace dravo::chain
