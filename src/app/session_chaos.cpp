#include "app/session_chaos.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "app/chaos_run.h"
#include "app/errors.h"
#include "app/events.h"
#include "base/event_hub.h"
#include "domain/chaos/errors.h"
#include "domain/chaos/stream.h"
#include "domain/mocks/errors.h"
#include "l10n/lang.h"
#include "platform/storage/sqlite/chaos_runs.h"
#include "platform/storage/vault/chaos_profiles.h"
#include "platform/storage/vault/layout.h"

namespace dravo::app {

std::string ChaosRuleLabel(const mocks::Match& match) {
  std::string path = match.path.empty() ? "/**" : match.path;
  if (match.method.empty() && match.host.empty() && path == "/**") {
    return l10n::T("core.chaos.all-requests");
  }
  if (match.method.empty()) return match.host + path;
  return match.method + " " + match.host + path;
}

namespace {

using std::chrono::duration_cast;

// What the proxy applies: the active profile's acting rules with the run they count in. Never
// changed once published.
struct Snapshot {
  chaos::Profile profile;
  ChaosRunRef run;
};

std::shared_ptr<const Snapshot> SnapshotOf(const chaos::Profile* profile, const ChaosRunRef& run) {
  if (profile == nullptr || !run) return nullptr;
  auto snapshot = std::make_shared<Snapshot>();
  snapshot->profile.id = profile->id;
  snapshot->profile.name = profile->name;
  for (const auto& rule : profile->rules) {
    if (rule.Acts()) snapshot->profile.rules.push_back(rule);
  }
  if (snapshot->profile.rules.empty()) return nullptr;
  snapshot->run = run;
  return snapshot;
}

proxy::ChaosPlan ProxyPlan(const chaos::Plan& plan, traffic::ChaosRef ref) {
  proxy::ChaosPlan out;
  out.request_delay = plan.request_delay;
  out.response_delay = plan.response_delay;
  if (plan.error) {
    out.error =
        proxy::ChaosError{.status = static_cast<int>(plan.error->status),
                          .retry_after = plan.error->retry_after.value_or(chaos::Duration{}),
                          .moment = plan.error->moment};
  }
  if (plan.network) {
    out.network = proxy::ChaosNetwork{
        .kind = plan.network->kind, .moment = plan.network->moment, .hang = plan.network->hang};
  }
  if (plan.speed) {
    out.speed = proxy::ChaosSpeed{.preset = plan.speed->preset.String(),
                                  .down_kbps = static_cast<int>(plan.speed->down_bps / 1024),
                                  .up_kbps = static_cast<int>(plan.speed->up_bps / 1024),
                                  .latency = plan.speed->latency};
  }
  out.mark = [ref = std::move(ref)](traffic::Exchange& exchange,
                                    const traffic::ChaosEffect& effect) {
    if (exchange.chaos.rule_id.empty()) exchange.chaos = ref;
    exchange.chaos.effects.push_back(effect);
  };
  return out;
}

class LiveSessionChaos final : public SessionChaos {
 public:
  explicit LiveSessionChaos(const SessionChaosDeps& deps)
      : files_(vault::Layout(deps.directory).Chaos()),
        local_(deps.local),
        logger_(deps.logger),
        events_(deps.events) {
    if (deps.database) history_ = std::make_unique<sqlite::ChaosRunRepository>(*deps.database);
  }

  l10n::Result<void> Reload(const base::Context& ctx) override {
    auto listing = files_.ListWithProblems(ctx);
    if (!listing) return std::unexpected(listing.error());
    for (const auto& problem : listing->problems) {
      logger_.Warn("chaos: " + problem.message, {{"path", problem.path}});
    }
    Change([&] {
      profiles_ = std::move(listing->profiles);
      problems_ = std::move(listing->problems);
      if (!LoadedLocked(active_)) enabled_ = false;
      return l10n::Result<void>();
    });
    return {};
  }

  void RestoreActiveProfile() override {
    if (!local_.Attached()) return;
    auto read = local_.Read();
    if (read.error) return;
    Change([&] {
      active_ = read.state.active_chaos_profile;
      enabled_ = false;
      return l10n::Result<void>();
    });
  }

  // The last step of opening a workspace: changes from now on are told.
  void RestoreMockServerChaos() override { telling_.store(true); }

  void ClearRules() override {
    closed_.store(true);
    rules_.store(nullptr);
  }

  void FinishRuns() override {
    std::lock_guard change(change_);
    std::vector<ChaosRunRef> runs;
    {
      std::shared_lock lock(mu_);
      if (run_) runs.push_back(run_);
    }
    RecordRuns({.ended = std::move(runs), .started = {}});
  }

  std::optional<proxy::ChaosPlan> Plan(std::string_view method, std::string_view host,
                                       std::string_view path) override {
    std::shared_ptr<const Snapshot> snapshot = rules_.load();
    if (!snapshot) return std::nullopt;
    auto rule = snapshot->profile.Select(method, host, path);
    if (!rule) return std::nullopt;
    const std::uint64_t n = snapshot->run->Next(rule->id);
    auto stream = chaos::Stream(snapshot->run->seed(), rule->id, n);
    chaos::Plan plan = chaos::Decide(stream, *rule);
    if (!plan.applied) return std::nullopt;
    snapshot->run->Affected();
    traffic::ChaosRef ref;
    ref.profile_id = snapshot->profile.id;
    ref.profile_name = snapshot->profile.name;
    ref.rule_id = rule->id;
    ref.rule_label = ChaosRuleLabel(rule->match);
    ref.seed = snapshot->run->seed().String();
    ref.sequence = n;
    return ProxyPlan(plan, std::move(ref));
  }

  void RepairCopies(vault::CopyRepair::Trusted trusted, vault::CopyRepair::Report report) override {
    files_.RepairCopiesWhen(std::move(trusted), std::move(report));
  }

  ChaosState State() const override {
    std::shared_lock lock(mu_);
    return StateLocked();
  }

  std::vector<chaos::Profile> Profiles() const override {
    std::shared_lock lock(mu_);
    return profiles_;
  }

  std::vector<vault::Problem> Problems() const override {
    std::shared_lock lock(mu_);
    return problems_;
  }

  l10n::Result<void> SetEnabled(bool on) override {
    return Change([&]() -> l10n::Result<void> {
      if (!on) {
        enabled_ = false;
        return {};
      }
      if (!LoadedLocked(active_)) return std::unexpected(kChaosNeedsProfile);
      enabled_ = true;
      return {};
    });
  }

  l10n::Result<void> SetActiveProfile(const chaos::ProfileID& id) override {
    if (!id.empty() && !Loaded(id)) return std::unexpected(chaos::kProfileNotFound);
    if (auto remembered = Remember(id); !remembered) return remembered;
    return Change([&] {
      active_ = id;
      if (!LoadedLocked(id)) enabled_ = false;
      return l10n::Result<void>();
    });
  }

  void RestartRun() override {
    Change([&] {
      if (run_) run_ = run_->Restarted();
      return l10n::Result<void>();
    });
  }

  l10n::Result<void> Replay(const chaos::RunSource& source, std::uint64_t seed,
                            const chaos::ProfileID& id) override {
    if (seed >= chaos::kSeedLimit) return std::unexpected(chaos::kSeedInvalid);
    if (!Loaded(id)) return std::unexpected(chaos::kProfileNotFound);
    // Mock servers have no chaos of their own yet.
    if (source != chaos::kSourceTraffic) return std::unexpected(mocks::kServerNotFound);
    if (auto remembered = Remember(id); !remembered) return remembered;
    return Change([&]() -> l10n::Result<void> {
      const chaos::Profile* profile = FindLocked(id);
      if (profile == nullptr) return std::unexpected(chaos::kProfileNotFound);
      active_ = id;
      enabled_ = true;
      run_ = ChaosRun::New(std::string(chaos::kSourceTraffic), "", *profile, chaos::Seed{seed});
      return {};
    });
  }

  l10n::Result<std::vector<ChaosRunRecord>> RunHistory(const base::Context& ctx) override {
    std::vector<ChaosRunRecord> records;
    if (!history_) return records;
    auto stored = history_->RecentRuns(ctx);
    if (!stored) return std::unexpected(stored.error());
    std::shared_lock lock(mu_);
    std::map<chaos::RunKey, ChaosRunRef> live;
    if (run_) live[{run_->source(), run_->seed()}] = run_;
    for (chaos::Run& run : *stored) {
      ChaosRunRecord record;
      record.run = std::move(run);
      if (auto it = live.find(record.run.Key());
          it != live.end() && it->second->started_at() == record.run.started_at) {
        const chaos::Run now = it->second->Record();
        record.current = true;
        record.run.requests = now.requests;
        record.run.effects = now.effects;
      }
      if (const chaos::Profile* profile = FindLocked(record.run.profile_id)) {
        record.run.profile_name = profile->name;
      } else {
        record.profile_deleted = true;
      }
      records.push_back(std::move(record));
    }
    return records;
  }

  l10n::Result<RunStartLookup> RunStartedAt(const base::Context& ctx) override {
    std::map<chaos::RunKey, base::Time> starts;
    if (history_) {
      auto stored = history_->RecentRuns(ctx);
      if (!stored) return std::unexpected(stored.error());
      for (const auto& run : *stored) starts[run.Key()] = run.first_started_at;
    }
    return RunStartLookup(
        [starts = std::move(starts)](std::string_view source,
                                     std::string_view code) -> std::optional<base::Time> {
          auto seed = chaos::ParseSeed(code);
          if (!seed) return std::nullopt;
          auto found = starts.find(chaos::RunKey{std::string(source), *seed});
          if (found == starts.end()) return std::nullopt;
          return found->second;
        });
  }

  l10n::Result<void> DeleteProfile(const base::Context& ctx, const chaos::ProfileID& id) override {
    if (auto deleted = files_.Delete(ctx, id); !deleted) return deleted;
    std::vector<l10n::Error> errors;
    if (auto reloaded = Reload(ctx); !reloaded) errors.push_back(reloaded.error());
    bool active = false;
    {
      std::shared_lock lock(mu_);
      active = active_ == id;
    }
    if (active) {
      if (auto forgotten = SetActiveProfile({}); !forgotten) errors.push_back(forgotten.error());
    }
    if (auto joined = l10n::JoinAll(std::move(errors))) return std::unexpected(*joined);
    return {};
  }

  vault::ChaosProfiles* Files() override { return &files_; }

 private:
  // What listeners of the traffic chaos state compare.
  struct Key {
    bool enabled = false;
    std::string profile_id;
    std::string profile_name;
    const ChaosRun* run = nullptr;
    friend bool operator==(const Key&, const Key&) = default;
  };

  const chaos::Profile* FindLocked(const chaos::ProfileID& id) const {
    if (id.empty()) return nullptr;
    for (const auto& profile : profiles_) {
      if (profile.id == id) return &profile;
    }
    return nullptr;
  }
  bool LoadedLocked(const chaos::ProfileID& id) const { return FindLocked(id) != nullptr; }
  bool Loaded(const chaos::ProfileID& id) const {
    std::shared_lock lock(mu_);
    return LoadedLocked(id);
  }

  Key KeyLocked() const {
    Key key;
    key.enabled = enabled_;
    if (const chaos::Profile* profile = FindLocked(active_)) {
      key.profile_id = profile->id;
      key.profile_name = profile->name;
    }
    if (enabled_) key.run = run_.get();
    return key;
  }

  ChaosState StateLocked() const {
    ChaosState state;
    state.enabled = enabled_;
    if (const chaos::Profile* profile = FindLocked(active_)) {
      state.profile_id = profile->id;
      state.profile_name = profile->name;
    }
    if (enabled_ && run_) state.run = run_->State();
    return state;
  }

  std::vector<ChaosRunRef> RunsLocked() const {
    std::vector<ChaosRunRef> runs;
    if (run_) runs.push_back(run_);
    return runs;
  }

  void RebuildLocked() {
    const chaos::Profile* profile = FindLocked(active_);
    run_ = SettleChaosRun(run_, enabled_, profile, std::string(chaos::kSourceTraffic), "");
    rules_.store(enabled_ && !closed_.load() ? SnapshotOf(profile, run_) : nullptr);
  }

  // Written before the change so that a failed write changes nothing.
  l10n::Result<void> Remember(const chaos::ProfileID& id) {
    if (!local_.Attached()) return {};
    auto updated = local_.Update([&](machine::State& state) { state.active_chaos_profile = id; });
    if (!updated) return std::unexpected(updated.error());
    return {};
  }

  template <class Mutation>
  l10n::Result<void> Change(Mutation mutation) {
    std::lock_guard change(change_);
    l10n::Result<void> result;
    Key before;
    RunChanges runs;
    {
      std::unique_lock lock(mu_);
      before = KeyLocked();
      const std::vector<ChaosRunRef> runs_before = RunsLocked();
      result = mutation();
      RebuildLocked();
      runs = ChaosRunsBetween(runs_before, RunsLocked());
    }
    RecordRuns(runs);
    Key after;
    ChaosState state;
    {
      std::shared_lock lock(mu_);
      after = KeyLocked();
      state = StateLocked();
    }
    if (after != before && telling_.load() && events_) events_->Publish(ChaosChanged{state});
    return result;
  }

  // Under the change lock alone.
  void RecordRuns(const RunChanges& runs) {
    if (!history_ || (runs.ended.empty() && runs.started.empty())) return;
    const base::Context ctx = base::Context::Background();
    for (const auto& run : runs.ended) {
      if (auto recorded = history_->RecordRun(ctx, run->Record()); !recorded) {
        logger_.Warn("record chaos run", {{"stage", "finish"}, {"error", recorded.error()}});
      }
    }
    for (const auto& run : runs.started) {
      auto recorded = history_->RecordRun(ctx, run->Record());
      if (!recorded) {
        logger_.Warn("record chaos run", {{"stage", "start"}, {"error", recorded.error()}});
        continue;
      }
      run->Recorded(*recorded);
    }
    if (telling_.load() && events_) events_->Publish(ChaosRunsChanged{});
  }

  vault::ChaosProfiles files_;
  std::unique_ptr<sqlite::ChaosRunRepository> history_;
  machine::Workspace local_;
  logging::Logger logger_;
  std::shared_ptr<base::EventHub> events_;

  std::mutex change_;  // serialises changes; always taken before mu_
  mutable std::shared_mutex mu_;
  std::vector<chaos::Profile> profiles_;
  std::vector<vault::Problem> problems_;
  chaos::ProfileID active_;  // may name a profile that is not loaded
  bool enabled_ = false;     // never stored: every session starts with chaos off
  ChaosRunRef run_;          // exactly while enabled_
  std::atomic<std::shared_ptr<const Snapshot>> rules_;
  std::atomic<bool> telling_{false};
  std::atomic<bool> closed_{false};
};

}  // namespace

std::unique_ptr<SessionChaos> NewSessionChaos(const SessionChaosDeps& deps) {
  return std::make_unique<LiveSessionChaos>(deps);
}

}  // namespace dravo::app
