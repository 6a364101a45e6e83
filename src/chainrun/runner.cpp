#include "chainrun/runner.h"

#include <algorithm>
#include <thread>

#include "chainrun/execution.h"

namespace dravo::chainrun {

chain::Run Runner::Run(const base::Context& ctx, const Listener& listener, const RunPlan& plan,
                       chain::Run run) const {
  const Duration run_limit = limit > Duration::zero() ? limit : Duration(kDefaultLimit);
  std::stop_source stop;
  std::atomic<bool> limit_hit{false};
  std::stop_callback follow(ctx.token(), [&] { stop.request_stop(); });
  base::Context own(stop.get_token());
  if (ctx.deadline()) own = own.WithTimeout(*ctx.deadline() - base::Context::Clock::now());

  std::shared_ptr<Timer> timer = clock->After(run_limit);
  std::jthread watcher([&stop, &limit_hit, timer] {
    if (timer->Wait(stop.get_token())) {
      limit_hit = true;
      stop.request_stop();
    }
  });
  Execution(*this, listener, plan, run).Go(own, limit_hit, run_limit);
  stop.request_stop();
  watcher.join();
  return chain::Clone(run);
}

void Execution::Go(const base::Context& ctx, const std::atomic<bool>& limit_hit, Duration limit) {
  ctx_ = ctx;
  limit_hit_ = &limit_hit;
  limit_ = limit;

  run_.started_at = Now();
  run_.state = std::string(chain::kRunRunning);
  run_.failed_step = -1;
  run_.steps.clear();
  for (std::size_t i = 0; i < plan_.chain.steps.size(); ++i) {
    const chain::Step& step = plan_.chain.steps[i];
    const apiclient::Request& request = plan_.requests[i];
    chain::StepRun s;
    s.step_id = step.id;
    s.request_id = step.request;
    s.name = request.name;
    s.method = request.method;
    s.url = request.url;
    s.state = std::string(chain::kStepWaiting);
    run_.steps.push_back(std::move(s));
  }
  authorized_ = plan_.chain.auth && plan_.auth;
  run_.auth.reset();
  if (authorized_) run_.auth = PreparedAuth();

  Publish(kEventStarted, -1);
  if (!authorized_ || Authorize()) {
    for (int i = 0; i < static_cast<int>(run_.steps.size()); ++i) {
      if (!RunStep(i)) break;
    }
  }
  if (run_.state == chain::kRunRunning) run_.state = std::string(chain::kRunPassed);
  run_.finished_at = Now();
  Publish(kEventFinished, -1);
}

void Execution::Publish(std::string_view kind, int step) {
  if (listener_) listener_(RunEvent{std::string(kind), step, chain::Clone(run_)});
}

bool Execution::Wait(Duration duration) {
  if (duration <= Duration::zero()) return !Ended();
  std::shared_ptr<Timer> timer = runner_.clock->After(duration);
  return timer->Wait(ctx_.token()) && !Ended();
}

l10n::Phrase Execution::LimitPhrase() const {
  using std::chrono::duration_cast;
  const auto minutes = duration_cast<std::chrono::minutes>(limit_).count();
  // A limit under a minute in whole minutes would read "0 min".
  if (minutes >= 1) return l10n::Phrase::New("chainrun.fail.limit", {{"minutes", minutes}});
  return l10n::Phrase::New("chainrun.fail.limit-seconds",
                           {{"seconds", duration_cast<std::chrono::seconds>(limit_).count()}});
}

std::vector<chain::Value> Execution::Variables() const {
  std::vector<chain::Value> values = run_.variables;
  for (const chain::Value& v : values_) chain::Put(values, v);
  return values;
}

std::vector<std::string> Execution::Secrets() const {
  std::vector<std::string> secrets;
  for (const chain::Value& v : values_) {
    if (!v.value.empty()) secrets.push_back(v.value);
  }
  return secrets;
}

l10n::Phrase Execution::Mask(const l10n::Phrase& phrase) const {
  return chain::Masked(phrase, Secrets());
}

std::string Execution::Mask(std::string text) const {
  return chain::Masked(std::move(text), Secrets());
}

chain::Verdict Execution::Judge(const chain::Step& step, const l10n::Result<Response>& response) {
  if (!response) {
    return chain::Verdict{false, l10n::PhraseOf(response.error()),
                          std::string(uptime::kCauseNotSent)};
  }
  return chain::Check(step, response->observation);
}

}  // namespace dravo::chainrun
