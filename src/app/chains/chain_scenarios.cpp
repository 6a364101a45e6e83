#include "app/chains/chain_scenarios.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>

#include "app/chains/chain_details.h"
#include "app/chains/chain_sender.h"
#include "app/chains/chain_workspace.h"
#include "app/chains/chains_from_traffic.h"
#include "app/client/client_scenarios.h"
#include "app/client/client_workspace.h"
#include "app/shared/errors.h"
#include "base/event_hub.h"
#include "chainrun/runner.h"
#include "domain/chain/auth.h"
#include "domain/chain/tokens.h"
#include "domain/traffic/id.h"
#include "domain/traffic/repository.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"

namespace dravo::app {
namespace {

using namespace std::chrono_literals;

const l10n::Error kChainBusy = l10n::Error::Sentinel("core.chains.error.busy");
constexpr auto kDeleteWait = 5s;
// A run's list shows its newest exchanges; a long polling run keeps the rest in the traffic.
constexpr int kRunExchangesShown = 200;

// Step identifiers that are empty or repeat an earlier one are made new.
std::vector<chain::Step> WithStepIDs(std::vector<chain::Step> steps) {
  std::set<std::string> seen;
  for (chain::Step& step : steps) {
    if (step.id.empty() || seen.contains(step.id)) step.id = traffic::NewID().String();
    seen.insert(step.id);
  }
  return steps;
}

// Run messages and repeat values may quote what a response held: a secret among them is masked
// before the record leaves the run.
chain::Run MaskedMessages(chain::Run run, const std::vector<std::string>& extra) {
  std::vector<std::string> secrets = chain::SecretValues(run);
  secrets.insert(secrets.end(), extra.begin(), extra.end());
  if (secrets.empty()) return run;
  run.message = chain::Masked(run.message, secrets);
  if (run.auth) {
    run.auth->message = chain::Masked(run.auth->message, secrets);
    run.auth->sign_in.message = chain::Masked(run.auth->sign_in.message, secrets);
    run.auth->refresh.message = chain::Masked(run.auth->refresh.message, secrets);
  }
  for (chain::StepRun& step : run.steps) {
    step.message = chain::Masked(step.message, secrets);
    step.repeat_value = chain::Masked(step.repeat_value, secrets);
  }
  return run;
}

// Counts registered runs; waits until none is left.
class WaitGroup {
 public:
  void Add() {
    std::lock_guard lock(mu_);
    ++count_;
  }
  void Done() {
    std::lock_guard lock(mu_);
    if (--count_ == 0) zero_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mu_);
    zero_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable zero_;
  int count_ = 0;
};

// Closed once, when its run has finished.
class DoneSignal {
 public:
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }
  bool WaitFor(std::chrono::steady_clock::duration limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return closed_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
};

struct Running {
  std::shared_ptr<std::stop_source> cancel;
  std::shared_ptr<DoneSignal> done;
  chain::Run run;  // the newest copy, from the latest event
};

class ChainUseCases final : public ChainScenarios {
 public:
  ChainUseCases(ChainsDeps deps, std::shared_ptr<chainrun::Clock> clock)
      : deps_(std::move(deps)), clock_(std::move(clock)) {}

  chain::Chain Draft(std::string name) override {
    chain::Chain draft;
    draft.id = traffic::NewID().String();
    draft.name = std::move(name);
    draft.save_to = std::string(chain::kSaveToRun);
    return draft;
  }

  l10n::Result<chain::Chain> Get(const base::Context& ctx, const chain::ID& id) override {
    auto open = deps_.workspace();
    if (!open) return std::unexpected(open.error());
    return (*open)->Collections().Chain(ctx, id);
  }

  l10n::Result<std::string> Locate(const base::Context& ctx, const chain::ID& id) override {
    auto open = deps_.workspace();
    if (!open) return std::unexpected(open.error());
    return (*open)->Collections().LocateChain(ctx, id);
  }

  l10n::Result<chain::Chain> Save(const base::Context& ctx, const std::string& folder,
                                  chain::Chain chain) override {
    auto open = deps_.workspace();
    if (!open) return std::unexpected(open.error());
    if (chain.id.empty()) chain.id = traffic::NewID().String();
    chain.steps = WithStepIDs(std::move(chain.steps));
    return (*open)->Collections().SaveChain(ctx, folder, chain);
  }

  l10n::Result<TrafficChainPlan> PlanFromTraffic(const base::Context& ctx,
                                                 const TrafficChainRequest& request) override {
    auto open = deps_.workspace();
    if (!open) return std::unexpected(open.error());
    return PlanTrafficChain(ctx, **open, request, existing_);
  }

  l10n::Result<TrafficChainCreated> CreateFromTraffic(const base::Context& ctx,
                                                      const TrafficChainCreate& create) override {
    auto open = deps_.workspace();
    if (!open) return std::unexpected(open.error());
    return CreateTrafficChain(
        ctx, **open, create,
        [this](const base::Context& c, const std::string& folder, chain::Chain chain) {
          return Save(c, folder, std::move(chain));
        });
  }

  l10n::Result<chain::Chain> Create(const base::Context& ctx, const std::string& folder,
                                    const std::string& name) override {
    return Save(ctx, folder, Draft(name));
  }

  l10n::Result<chain::Chain> Rename(const base::Context& ctx, const chain::ID& id,
                                    const std::string& name) override {
    auto open = deps_.workspace();
    if (!open) return std::unexpected(open.error());
    auto saved = (*open)->Collections().Chain(ctx, id);
    if (!saved) return std::unexpected(saved.error());
    saved->name = name;
    return (*open)->Collections().SaveChain(ctx, "", *saved);
  }

  l10n::Result<void> Delete(const base::Context& ctx, const chain::ID& id) override {
    auto open = deps_.workspace();
    if (!open) return std::unexpected(open.error());
    const std::string key = RunKey(**open, id);
    CancelAndWait(key);
    if (auto deleted = (*open)->Collections().DeleteChain(ctx, id); !deleted) return deleted;
    // A run that outlived the wait must not bring its history back.
    {
      std::lock_guard lock(mu_);
      if (runs_.contains(key)) forgotten_.insert(key);
    }
    const base::Context keep = ctx.WithoutCancel();
    if (auto tokens = (*open)->ChainTokens()) {
      if (auto forgot = tokens->ForgetTokens(keep, id); !forgot) {
        deps_.logger.Warn("forget chain tokens", {{"error", forgot.error()}});
      }
    }
    if (chain::RunHistory* history = (*open)->ChainRuns()) {
      if (auto forgot = history->ForgetRuns(keep, id); !forgot) {
        deps_.logger.Warn("forget chain runs", {{"error", forgot.error()}});
      }
    }
    return {};
  }

  l10n::Result<void> Move(const base::Context& ctx, const chain::ID& id,
                          const std::string& folder) override {
    auto open = deps_.workspace();
    if (!open) return std::unexpected(open.error());
    return (*open)->Collections().MoveChain(ctx, id, folder);
  }

  l10n::Result<std::vector<ChainStep>> Steps(const base::Context& ctx,
                                             const chain::Chain& chain) override {
    auto open = deps_.workspace();
    if (!open) return std::unexpected(open.error());
    return ResolveSteps(ctx, (*open)->Collections(), chain);
  }

  l10n::Result<std::optional<ChainAuthRequests>> AuthRequests(const base::Context& ctx,
                                                              const chain::Chain& chain) override {
    auto open = deps_.workspace();
    if (!open) return std::unexpected(open.error());
    return ResolveAuth(ctx, (*open)->Collections(), chain);
  }

  l10n::Result<ChainAuthToken> AuthToken(const base::Context& ctx, const chain::Chain& chain,
                                         const std::string& environment) override {
    auto open = deps_.workspace();
    if (!open) return std::unexpected(open.error());
    if (!chain.auth) return ChainAuthToken{};
    auto tokens = (*open)->ChainTokens();
    if (!tokens) return ChainAuthToken{};
    auto found = tokens->GetToken(ctx, {.chain = chain.id, .environment = environment});
    if (!found) return std::unexpected(found.error());
    if (!found->found ||
        found->token.fingerprint != chain::Fingerprint(chain::Normalize(*chain.auth))) {
      return ChainAuthToken{};
    }
    ChainAuthToken token;
    token.present = true;
    token.obtained_at = found->token.obtained_at;
    token.expires_at = found->token.expires_at;
    return token;
  }

  l10n::Result<void> ForgetAuth(const base::Context& ctx, const chain::ID& id) override {
    auto open = deps_.workspace();
    if (!open) return std::unexpected(open.error());
    auto tokens = (*open)->ChainTokens();
    if (!tokens) return {};
    return tokens->ForgetTokens(ctx, id);
  }

  l10n::Result<chain::Run> Run(const base::Context& ctx, const chain::ID& id,
                               std::optional<chain::Chain> edited,
                               const std::string& environment) override;

  void Stop(const chain::ID& id) override {
    auto open = deps_.workspace();
    if (!open) return;
    std::lock_guard lock(mu_);
    if (auto running = runs_.find(RunKey(**open, id)); running != runs_.end()) {
      running->second.cancel->request_stop();
    }
  }

  std::vector<chain::Run> Active() override {
    auto open = deps_.workspace();
    if (!open) return {};
    const std::string prefix = (*open)->WorkspaceID() + "/";
    std::vector<chain::Run> active;
    std::lock_guard lock(mu_);
    for (const auto& [key, running] : runs_) {
      if (key.starts_with(prefix) && !running.run.id.empty()) {
        active.push_back(chain::Clone(running.run));
      }
    }
    std::stable_sort(active.begin(), active.end(), [](const chain::Run& a, const chain::Run& b) {
      return a.started_at < b.started_at;
    });
    return active;
  }

  l10n::Result<std::vector<chain::Run>> Runs(const base::Context& ctx, const chain::ID& id,
                                             int limit) override {
    auto open = deps_.workspace();
    if (!open) return std::unexpected(open.error());
    chain::RunHistory* history = (*open)->ChainRuns();
    if (!history) return std::vector<chain::Run>();
    return history->Runs(ctx, id, limit);
  }

  l10n::Result<std::vector<chain::Run>> LastRuns(const base::Context& ctx) override {
    auto open = deps_.workspace();
    if (!open) return std::unexpected(open.error());
    chain::RunHistory* history = (*open)->ChainRuns();
    if (!history) return std::vector<chain::Run>();
    return history->LastRuns(ctx);
  }

  l10n::Result<std::vector<traffic::Summary>> RunExchanges(const base::Context& ctx,
                                                           const chain::RunID& run) override {
    auto open = deps_.workspace();
    if (!open) return std::unexpected(open.error());
    traffic::Repository* exchanges = (*open)->ClientSide().ClientExchanges();
    if (!exchanges) return std::vector<traffic::Summary>();
    traffic::Filter filter;
    filter.origin = traffic::kOriginClient;
    filter.chain_run = run;
    filter.limit = kRunExchangesShown;
    return exchanges->List(ctx, filter);
  }

  void Stop() override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      for (auto& [key, running] : runs_) running.cancel->request_stop();
    }
    active_.Wait();
  }

  void Resume() override {
    std::lock_guard lock(mu_);
    stopping_ = false;
  }

 private:
  ExistingCache existing_;
  struct Begun {
    base::Context ctx;
    std::function<void()> finish;
  };

  static std::string RunKey(const ChainWorkspace& workspace, const chain::ID& id) {
    return workspace.WorkspaceID() + "/" + id;
  }

  l10n::Result<Begun> Begin(const base::Context& caller,
                            const std::shared_ptr<ChainWorkspace>& prepared, const chain::ID& id);

  void CancelAndWait(const std::string& key) {
    std::shared_ptr<DoneSignal> done;
    {
      std::lock_guard lock(mu_);
      auto running = runs_.find(key);
      if (running == runs_.end()) return;
      running->second.cancel->request_stop();
      done = running->second.done;
    }
    done->WaitFor(kDeleteWait);
  }

  void Publish(const ChainRunUpdate& update) const {
    if (deps_.events) deps_.events->Publish(update);
  }

  // The runnable chain: an edited one under the given identifier, else the saved one.
  static l10n::Result<chain::Chain> Runnable(const base::Context& ctx, ChainWorkspace& workspace,
                                             const chain::ID& id,
                                             std::optional<chain::Chain> edited) {
    if (!edited) return workspace.Collections().Chain(ctx, id);
    chain::Chain chain = chain::Normalize(std::move(*edited));
    chain.steps = WithStepIDs(std::move(chain.steps));
    chain.id = id;
    return chain;
  }

  ChainsDeps deps_;
  std::shared_ptr<chainrun::Clock> clock_;
  std::mutex mu_;
  std::map<std::string, Running> runs_;
  // Keys of runs whose chain was deleted while they went on.
  std::set<std::string> forgotten_;
  bool stopping_ = false;
  WaitGroup active_;
};

l10n::Result<ChainUseCases::Begun> ChainUseCases::Begin(
    const base::Context& caller, const std::shared_ptr<ChainWorkspace>& prepared,
    const chain::ID& id) {
  const std::string key = RunKey(*prepared, id);
  std::lock_guard lock(mu_);
  auto open = deps_.workspace();
  if (stopping_ || !open || open->get() != prepared.get()) return std::unexpected(kNoWorkspace);
  if (runs_.contains(key)) return std::unexpected(kChainBusy);

  auto cancel = std::make_shared<std::stop_source>();
  // Cancelling the caller's call stops the run as Stop does.
  auto forward = std::make_shared<std::stop_callback<std::function<void()>>>(
      caller.token(), std::function<void()>([cancel] { cancel->request_stop(); }));
  base::Context ctx(cancel->get_token());
  if (caller.deadline()) {
    ctx = ctx.WithTimeout(*caller.deadline() - base::Context::Clock::now());
  }
  auto done = std::make_shared<DoneSignal>();
  runs_[key] = Running{.cancel = cancel, .done = done, .run = {}};
  active_.Add();

  auto once = std::make_shared<std::once_flag>();
  auto finish = [this, key, cancel, done, once, forward]() mutable {
    std::call_once(*once, [&] {
      {
        std::lock_guard held(mu_);
        runs_.erase(key);
        forgotten_.erase(key);
      }
      cancel->request_stop();
      done->Close();
      active_.Done();
    });
  };
  return Begun{.ctx = ctx, .finish = finish};
}

l10n::Result<chain::Run> ChainUseCases::Run(const base::Context& ctx, const chain::ID& id,
                                            std::optional<chain::Chain> edited,
                                            const std::string& environment) {
  auto open = deps_.workspace();
  if (!open) return std::unexpected(open.error());
  std::shared_ptr<ChainWorkspace> workspace = *open;
  auto chain = Runnable(ctx, *workspace, id, std::move(edited));
  if (!chain) return std::unexpected(chain.error());
  auto plan = ChainPlan(ctx, workspace->Collections(), environment, *chain);
  if (!plan) return std::unexpected(plan.error());

  auto begun = Begin(ctx, workspace, id);
  if (!begun) return std::unexpected(begun.error());
  // Guards the finish on every path from here, exceptions included.
  struct Finally {
    std::function<void()> act;
    ~Finally() { act(); }
  } finally{begun->finish};

  const base::Context keep = ctx.WithoutCancel();
  ClientWorkspace& client_side = workspace->ClientSide();
  std::string environment_name;
  std::vector<std::string> environment_secrets;
  if (!environment.empty()) {
    if (auto read =
            client_side.EnvironmentStore().Get(keep, apiclient::EnvironmentID(environment))) {
      environment_name = read->name;
      for (const apiclient::Variable& variable : read->variables) {
        if (variable.secret && !variable.value.empty()) {
          environment_secrets.push_back(variable.value);
        }
      }
    }
  }

  chain::Run record;
  record.id = traffic::NewID().String();
  record.chain_id = id;
  record.chain_name = chain->name;
  record.environment = environment_name;
  record.state = std::string(chain::kRunRunning);
  record.started_at = clock_->Now();
  record.failed_step = -1;
  chain::RunHistory* history = workspace->ChainRuns();
  if (history) {
    auto stored = history->BeginRun(keep, MaskedMessages(record, environment_secrets));
    if (!stored) return std::unexpected(stored.error());
    record.number = stored->number;
  }

  traffic::ChainRef reference;
  reference.chain_id = id;
  reference.chain_name = chain->name;
  reference.run_id = record.id;
  reference.run = static_cast<int>(record.number);
  ChainSender sender(deps_.client(), client_side, environment, chain->save_to, reference,
                     [clock = clock_] { return clock->Now(); });
  const std::shared_ptr<chain::TokenStore> tokens = workspace->ChainTokens();
  chainrun::Runner runner;
  runner.clock = clock_.get();
  runner.sender = &sender;
  runner.tokens = tokens.get();
  const std::string workspace_id = workspace->WorkspaceID();
  const std::string key = RunKey(*workspace, id);
  auto listener = [&](const chainrun::RunEvent& event) {
    chain::Run shown = MaskedMessages(event.run, environment_secrets);
    {
      std::lock_guard lock(mu_);
      if (auto running = runs_.find(key); running != runs_.end()) running->second.run = shown;
    }
    ChainRunUpdate update;
    update.workspace_id = workspace_id;
    update.kind = event.kind;
    update.step = event.step;
    update.run = std::move(shown);
    Publish(update);
  };
  chain::Run finished = runner.Run(begun->ctx, listener, *plan, record);

  bool forgotten = false;
  {
    std::lock_guard lock(mu_);
    forgotten = forgotten_.contains(key);
  }
  if (history && !forgotten) {
    if (auto saved = history->FinishRun(keep, MaskedMessages(finished, environment_secrets));
        !saved) {
      deps_.logger.Warn("save chain run", {{"error", saved.error()}});
    }
  }
  return MaskedMessages(std::move(finished), environment_secrets);
}

}  // namespace

std::unique_ptr<ChainScenarios> NewChainScenarios(const ChainsDeps& deps,
                                                  std::shared_ptr<chainrun::Clock> clock) {
  if (!clock) clock = std::make_shared<chainrun::SystemClock>();
  return std::make_unique<ChainUseCases>(deps, std::move(clock));
}

}  // namespace dravo::app
