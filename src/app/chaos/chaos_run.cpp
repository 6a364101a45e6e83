#include "app/chaos/chaos_run.h"

#include <algorithm>

namespace dravo::app {

base::Time RunClock() { return base::FromUnixMillis(base::UnixMillis(base::Now())); }

ChaosRun::ChaosRun(chaos::RunSource source, std::string source_name, chaos::ProfileID profile,
                   std::string profile_name, chaos::Seed seed, base::Time started, base::Time first)
    : source_(std::move(source)),
      source_name_(std::move(source_name)),
      profile_(std::move(profile)),
      profile_name_(std::move(profile_name)),
      seed_(seed),
      started_at_(started),
      first_started_at_(first) {}

std::shared_ptr<ChaosRun> ChaosRun::New(chaos::RunSource source, std::string source_name,
                                        const chaos::Profile& profile, chaos::Seed seed) {
  const base::Time now = RunClock();
  return std::shared_ptr<ChaosRun>(new ChaosRun(std::move(source), std::move(source_name),
                                                profile.id, profile.name, seed, now, now));
}

std::shared_ptr<ChaosRun> ChaosRun::Restarted() const {
  base::Time first;
  {
    std::lock_guard lock(mu_);
    first = first_started_at_;
  }
  return std::shared_ptr<ChaosRun>(
      new ChaosRun(source_, source_name_, profile_, profile_name_, seed_, RunClock(), first));
}

std::uint64_t ChaosRun::Next(const chaos::RuleID& rule) {
  std::lock_guard lock(mu_);
  ++requests_;
  return ++counts_[rule];
}

void ChaosRun::Affected() {
  std::lock_guard lock(mu_);
  ++effects_;
}

chaos::Run ChaosRun::Record() const {
  std::lock_guard lock(mu_);
  return chaos::Run{.source = source_,
                    .source_name = source_name_,
                    .profile_id = profile_,
                    .profile_name = profile_name_,
                    .seed = seed_,
                    .first_started_at = first_started_at_,
                    .started_at = started_at_,
                    .requests = requests_,
                    .effects = effects_};
}

ChaosRunState ChaosRun::State() const {
  chaos::Run run = Record();
  return ChaosRunState{.seed = run.seed.String(),
                       .first_started_at = run.first_started_at,
                       .started_at = run.started_at,
                       .requests = static_cast<std::int64_t>(run.requests),
                       .effects = static_cast<std::int64_t>(run.effects)};
}

void ChaosRun::Recorded(const chaos::Run& stored) {
  std::lock_guard lock(mu_);
  first_started_at_ = stored.first_started_at;
}

ChaosRunRef SettleChaosRun(const ChaosRunRef& current, bool on, const chaos::Profile* profile,
                           const chaos::RunSource& source, const std::string& source_name) {
  if (!on || profile == nullptr) return nullptr;
  if (current && current->profile() == profile->id) return current;
  return ChaosRun::New(source, source_name, *profile, chaos::NewSeed());
}

RunChanges ChaosRunsBetween(const std::vector<ChaosRunRef>& before,
                            const std::vector<ChaosRunRef>& after) {
  RunChanges changes;
  auto in = [](const std::vector<ChaosRunRef>& list, const ChaosRunRef& run) {
    return std::find(list.begin(), list.end(), run) != list.end();
  };
  for (const auto& run : before) {
    if (!in(after, run)) changes.ended.push_back(run);
  }
  for (const auto& run : after) {
    if (!in(before, run)) changes.started.push_back(run);
  }
  return changes;
}

}  // namespace dravo::app
