#pragma once

// The state of one run while the runner works on it; only the runner's files see it.

#include <atomic>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "chainrun/runner.h"
#include "domain/chain/verdict.h"

namespace dravo::chainrun {

class Execution {
 public:
  Execution(const Runner& runner, const Listener& listener, const RunPlan& plan, chain::Run& run)
      : runner_(runner), listener_(listener), plan_(plan), run_(run) {}

  // Runs it all under the run's own context; `limit_hit` tells why that context ended.
  void Go(const base::Context& ctx, const std::atomic<bool>& limit_hit, Duration limit);

 private:
  // Authorization (authorize.cpp).
  bool Authorize();
  chain::AuthRun PreparedAuth() const;
  chain::AuthState Renew(chain::AuthRun& auth, int position);
  std::optional<chain::Token> Call(chain::AuthCall& call, const apiclient::Request& request,
                                   std::string_view kind, int position);
  chain::Token Extract(const uptime::Observation& observation) const;
  void Keep(chain::AuthRun& auth, chain::Token token);
  void Forget();
  void Adopt(chain::Token token);
  std::optional<chain::Token> LoadToken();
  const chain::Auth& Block() const { return *plan_.chain.auth; }

  // Steps (step.cpp).
  bool RunStep(int i);
  chain::AuthState RenewForStep(int i, l10n::Phrase& message);
  void Record(chain::StepRun& step, const struct Response& response);
  void TakeCaptured(int i, const std::vector<chain::Value>& captured);
  bool Fail(int i);
  bool Interrupt(int i);
  void EndSteps(int i);

  // Shared (runner.cpp).
  void Publish(std::string_view kind, int step);
  bool Wait(Duration duration);
  base::Time Now() const { return runner_.clock->Now(); }
  bool Ended() const { return ctx_.Done(); }
  bool ByLimit() const { return limit_hit_->load(); }
  l10n::Phrase LimitPhrase() const;
  std::vector<chain::Value> Variables() const;
  // Messages and observed values quote what a response held: the sign-in's values never
  // stand in them in clear.
  std::vector<std::string> Secrets() const;
  l10n::Phrase Mask(const l10n::Phrase& phrase) const;
  std::string Mask(std::string text) const;
  chain::Verdict Judge(const chain::Step& step, const l10n::Result<struct Response>& response);

  const Runner& runner_;
  const Listener& listener_;
  const RunPlan& plan_;
  chain::Run& run_;
  base::Context ctx_;
  const std::atomic<bool>* limit_hit_ = nullptr;
  Duration limit_{};
  bool authorized_ = false;  // the run has a sign-in part
  chain::Token token_;
  std::vector<chain::Value> values_;  // of the sign-in
};

}  // namespace dravo::chainrun
