#include <map>
#include <optional>
#include <vector>

#include "app/chaos/chaos_state.h"
#include "app/chaos/new_session_chaos.h"
#include "app/chaos/session_chaos_live.h"
#include "app/shared/errors.h"
#include "app/shared/events.h"
#include "base/event_hub.h"
#include "domain/chaos/errors.h"
#include "domain/chaos/stream.h"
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

namespace detail {

std::shared_ptr<const ChaosSnapshot> ChaosSnapshotOf(const chaos::Profile* profile,
                                                     const ChaosRunRef& run) {
  if (profile == nullptr || !run) return nullptr;
  auto snapshot = std::make_shared<ChaosSnapshot>();
  snapshot->profile.id = profile->id;
  snapshot->profile.name = profile->name;
  for (const auto& rule : profile->rules) {
    if (rule.Acts()) snapshot->profile.rules.push_back(rule);
  }
  if (snapshot->profile.rules.empty()) return nullptr;
  snapshot->run = run;
  return snapshot;
}

std::optional<ChaosDecision> Decide(const ChaosSnapshot& snapshot, const chaos::Rule& rule) {
  const std::uint64_t n = snapshot.run->Next(rule.id);
  auto stream = chaos::Stream(snapshot.run->seed(), rule.id, n);
  chaos::Plan plan = chaos::Decide(stream, rule);
  if (!plan.applied) return std::nullopt;
  snapshot.run->Affected();
  ChaosDecision decision{.plan = std::move(plan), .mark = {}};
  decision.mark.profile_id = snapshot.profile.id;
  decision.mark.profile_name = snapshot.profile.name;
  decision.mark.rule_id = rule.id;
  decision.mark.rule_label = ChaosRuleLabel(rule.match);
  decision.mark.seed = snapshot.run->seed().String();
  decision.mark.sequence = n;
  return decision;
}

namespace {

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

}  // namespace

LiveSessionChaos::LiveSessionChaos(const SessionChaosDeps& deps)
    : files_(vault::Layout(deps.directory).Chaos()),
      local_(deps.local),
      logger_(deps.logger),
      events_(deps.events),
      mocks_(deps.mocks) {
  if (deps.database) history_ = std::make_unique<sqlite::ChaosRunRepository>(*deps.database);
}

LiveSessionChaos::~LiveSessionChaos() = default;

l10n::Result<void> LiveSessionChaos::Reload(const base::Context& ctx) {
  auto listing = files_.ListWithProblems(ctx);
  if (!listing) return std::unexpected(listing.error());
  for (const auto& problem : listing->problems) {
    logger_.Warn("chaos: " + problem.message, {{"path", problem.path}});
  }
  return Change([&] {
    profiles_ = std::move(listing->profiles);
    problems_ = std::move(listing->problems);
    if (!LoadedLocked(active_)) enabled_ = false;
    return l10n::Result<void>();
  });
}

void LiveSessionChaos::RestoreActiveProfile() {
  if (!local_.Attached()) return;
  auto read = local_.Read();
  if (read.error) return;
  Change([&] {
    active_ = read.state.active_chaos_profile;
    enabled_ = false;
    return l10n::Result<void>();
  });
}

void LiveSessionChaos::ClearRules() {
  closed_.store(true);
  rules_.Store(nullptr);
  server_rules_.Store(nullptr);
}

void LiveSessionChaos::FinishRuns() {
  std::lock_guard change(change_);
  std::vector<ChaosRunRef> runs;
  {
    std::shared_lock lock(mu_);
    runs = RunsLocked();
  }
  RecordRuns({.ended = std::move(runs), .started = {}});
}

std::optional<proxy::ChaosPlan> LiveSessionChaos::Plan(std::string_view method,
                                                       std::string_view host,
                                                       std::string_view path) {
  std::shared_ptr<const ChaosSnapshot> snapshot = rules_.Load();
  if (!snapshot) return std::nullopt;
  auto rule = snapshot->profile.Select(method, host, path);
  if (!rule) return std::nullopt;
  auto decision = Decide(*snapshot, *rule);
  if (!decision) return std::nullopt;
  return ProxyPlan(decision->plan, std::move(decision->mark));
}

void LiveSessionChaos::RepairCopies(vault::CopyRepair::Trusted trusted,
                                    vault::CopyRepair::Report report) {
  files_.RepairCopiesWhen(std::move(trusted), std::move(report));
}

ChaosState LiveSessionChaos::State() const {
  std::shared_lock lock(mu_);
  return StateLocked();
}

std::vector<chaos::Profile> LiveSessionChaos::Profiles() const {
  std::shared_lock lock(mu_);
  return profiles_;
}

std::vector<vault::Problem> LiveSessionChaos::Problems() const {
  std::shared_lock lock(mu_);
  return problems_;
}

l10n::Result<void> LiveSessionChaos::SetEnabled(bool on) {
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

l10n::Result<void> LiveSessionChaos::SetActiveProfile(const chaos::ProfileID& id) {
  if (!id.empty() && !Loaded(id)) return std::unexpected(chaos::kProfileNotFound);
  if (auto remembered = Remember(id); !remembered) return remembered;
  return Change([&] {
    active_ = id;
    if (!LoadedLocked(id)) enabled_ = false;
    return l10n::Result<void>();
  });
}

void LiveSessionChaos::RestartRun() {
  Change([&] {
    if (run_) run_ = run_->Restarted();
    return l10n::Result<void>();
  });
}

l10n::Result<void> LiveSessionChaos::Replay(const chaos::RunSource& source, std::uint64_t seed,
                                            const chaos::ProfileID& id) {
  if (seed >= chaos::kSeedLimit) return std::unexpected(chaos::kSeedInvalid);
  if (!Loaded(id)) return std::unexpected(chaos::kProfileNotFound);
  if (source == chaos::kSourceTraffic) return ReplayTraffic(seed, id);
  return ReplayServer(source, seed, id);
}

l10n::Result<void> LiveSessionChaos::ReplayTraffic(std::uint64_t seed, const chaos::ProfileID& id) {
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

l10n::Result<std::vector<ChaosRunRecord>> LiveSessionChaos::RunHistory(const base::Context& ctx) {
  std::vector<ChaosRunRecord> records;
  if (!history_) return records;
  auto stored = history_->RecentRuns(ctx);
  if (!stored) return std::unexpected(stored.error());
  std::shared_lock lock(mu_);
  std::map<chaos::RunKey, ChaosRunRef> live;
  for (const auto& run : RunsLocked()) live[{run->source(), run->seed()}] = run;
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
    if (record.run.source != chaos::kSourceTraffic) {
      if (ServerExists(record.run.source)) {
        record.run.source_name = ServerName(record.run.source);
      } else {
        record.source_deleted = true;
      }
    }
    records.push_back(std::move(record));
  }
  return records;
}

l10n::Result<RunStartLookup> LiveSessionChaos::RunStartedAt(const base::Context& ctx) {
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

// The reload switches off the traffic and every server that used the profile; the servers'
// choices and the active one are then forgotten, also on this machine.
l10n::Result<void> LiveSessionChaos::DeleteProfile(const base::Context& ctx,
                                                   const chaos::ProfileID& id) {
  if (auto deleted = files_.Delete(ctx, id); !deleted) return deleted;
  std::vector<l10n::Error> errors;
  if (auto reloaded = Reload(ctx); !reloaded) errors.push_back(reloaded.error());
  if (auto dropped = DropServerProfile(id); !dropped) errors.push_back(dropped.error());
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

const chaos::Profile* LiveSessionChaos::FindLocked(const chaos::ProfileID& id) const {
  if (id.empty()) return nullptr;
  for (const auto& profile : profiles_) {
    if (profile.id == id) return &profile;
  }
  return nullptr;
}

bool LiveSessionChaos::Loaded(const chaos::ProfileID& id) const {
  std::shared_lock lock(mu_);
  return LoadedLocked(id);
}

LiveSessionChaos::Key LiveSessionChaos::KeyLocked() const {
  Key key;
  key.enabled = enabled_;
  if (const chaos::Profile* profile = FindLocked(active_)) {
    key.profile_id = profile->id;
    key.profile_name = profile->name;
  }
  if (enabled_) key.run = run_.get();
  return key;
}

ChaosState LiveSessionChaos::StateLocked() const {
  ChaosState state;
  state.enabled = enabled_;
  if (const chaos::Profile* profile = FindLocked(active_)) {
    state.profile_id = profile->id;
    state.profile_name = profile->name;
  }
  if (enabled_ && run_) state.run = run_->State();
  return state;
}

std::vector<ChaosRunRef> LiveSessionChaos::RunsLocked() const {
  std::vector<ChaosRunRef> runs;
  if (run_) runs.push_back(run_);
  for (const auto& [id, run] : server_runs_) runs.push_back(run);
  return runs;
}

void LiveSessionChaos::RebuildLocked() {
  const chaos::Profile* profile = FindLocked(active_);
  run_ = SettleChaosRun(run_, enabled_, profile, std::string(chaos::kSourceTraffic), "");
  rules_.Store(enabled_ && !closed_.load() ? ChaosSnapshotOf(profile, run_) : nullptr);
  RebuildServersLocked();
}

l10n::Result<void> LiveSessionChaos::Remember(const chaos::ProfileID& id) {
  if (!local_.Attached()) return {};
  auto updated = local_.Update([&](machine::State& state) { state.active_chaos_profile = id; });
  if (!updated) return std::unexpected(updated.error());
  return {};
}

l10n::Result<void> LiveSessionChaos::Change(const std::function<l10n::Result<void>()>& mutation) {
  std::lock_guard change(change_);
  l10n::Result<void> result;
  Key before;
  ServerKeys servers_before;
  RunChanges runs;
  {
    std::unique_lock lock(mu_);
    before = KeyLocked();
    servers_before = ServerKeysLocked();
    const std::vector<ChaosRunRef> runs_before = RunsLocked();
    result = mutation();
    SwitchOffUnloadedLocked();
    RebuildLocked();
    runs = ChaosRunsBetween(runs_before, RunsLocked());
  }
  RecordRuns(runs);
  Key after;
  ChaosState state;
  ServerKeys servers_after;
  {
    std::shared_lock lock(mu_);
    after = KeyLocked();
    state = StateLocked();
    servers_after = ServerKeysLocked();
  }
  if (telling_.load() && events_) {
    if (after != before) events_->Publish(ChaosChanged{state});
    if (servers_after != servers_before) events_->Publish(MockServerChaosChanged{});
  }
  return result;
}

void LiveSessionChaos::RecordRuns(const RunChanges& runs) {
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

}  // namespace detail

std::unique_ptr<SessionChaos> NewSessionChaos(const SessionChaosDeps& deps) {
  return std::make_unique<detail::LiveSessionChaos>(deps);
}

}  // namespace dravo::app
