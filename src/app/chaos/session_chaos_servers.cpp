// The chaos of each mock server of the session: its chosen profile (remembered on this machine),
// its switch (never stored) and its run, with the snapshots the servers read per request.

#include <utility>

#include "app/chaos/session_chaos_live.h"
#include "app/mocks/session_mocks.h"
#include "app/shared/errors.h"
#include "domain/chaos/errors.h"
#include "domain/mocks/errors.h"
#include "mockserver/server.h"

namespace dravo::app::detail {

void LiveSessionChaos::RestoreMockServerChaos() {
  std::map<mocks::ServerID, chaos::ProfileID> chosen;
  if (mocks_) {
    for (const auto& [id, entry] : mocks_->LocalMockServers()) {
      if (!entry.chaos_profile.empty()) chosen[id] = entry.chaos_profile;
    }
  }
  Change([&] {
    server_chaos_ = std::move(chosen);
    server_chaos_on_.clear();
    return l10n::Result<void>();
  });
  telling_.store(true);
}

std::optional<mockserver::Chaos> LiveSessionChaos::MockServerChaos(const mocks::ServerID& id,
                                                                   std::string_view method,
                                                                   std::string_view path) {
  std::shared_ptr<const ServerSnapshots> rules = server_rules_.Load();
  if (!rules) return std::nullopt;
  auto found = rules->find(id);
  if (found == rules->end()) return std::nullopt;
  const ChaosSnapshot& snapshot = *found->second;
  auto rule = snapshot.profile.SelectAnyHost(method, path);
  if (!rule) return std::nullopt;
  auto decision = Decide(snapshot, *rule);
  if (!decision) return std::nullopt;
  return mockserver::Chaos{.plan = std::move(decision->plan), .mark = std::move(decision->mark)};
}

std::map<mocks::ServerID, MockServerChaosState> LiveSessionChaos::MockServerChaosStates() const {
  std::map<mocks::ServerID, MockServerChaosState> states;
  std::shared_lock lock(mu_);
  for (auto& [id, key] : ServerKeysLocked()) {
    MockServerChaosState& state = states[id];
    state.profile_id = std::move(key.profile_id);
    state.profile_name = std::move(key.profile_name);
    state.enabled = key.enabled;
    if (key.run) state.run = key.run->State();
  }
  return states;
}

l10n::Result<void> LiveSessionChaos::SetMockServerChaosProfile(const mocks::ServerID& id,
                                                               const chaos::ProfileID& profile) {
  if (!profile.empty() && !Loaded(profile)) return std::unexpected(chaos::kProfileNotFound);
  if (auto remembered = RememberServer(id, profile); !remembered) return remembered;
  return Change([&] {
    SelectServerLocked(id, profile);
    return l10n::Result<void>();
  });
}

l10n::Result<void> LiveSessionChaos::SetMockServerChaosEnabled(const mocks::ServerID& id, bool on) {
  return Change([&]() -> l10n::Result<void> {
    if (!on) {
      server_chaos_on_.erase(id);
      return {};
    }
    auto chosen = server_chaos_.find(id);
    if (chosen == server_chaos_.end() || !LoadedLocked(chosen->second)) {
      return std::unexpected(kChaosNeedsProfile);
    }
    server_chaos_on_.insert(id);
    return {};
  });
}

void LiveSessionChaos::RestartMockServerChaosRun(const mocks::ServerID& id) {
  Change([&] {
    if (auto run = server_runs_.find(id); run != server_runs_.end()) {
      run->second = run->second->Restarted();
    }
    return l10n::Result<void>();
  });
}

l10n::Result<void> LiveSessionChaos::CopyMockServerChaos(const mocks::ServerID& from,
                                                         const mocks::ServerID& to) {
  chaos::ProfileID profile;
  {
    std::shared_lock lock(mu_);
    if (auto chosen = server_chaos_.find(from); chosen != server_chaos_.end()) {
      profile = chosen->second;
    }
  }
  if (profile.empty()) return {};
  if (auto remembered = RememberServer(to, profile); !remembered) return remembered;
  return Change([&] {
    server_chaos_[to] = profile;
    return l10n::Result<void>();
  });
}

void LiveSessionChaos::ForgetMockServerChaos(const mocks::ServerID& id) {
  Change([&] {
    SelectServerLocked(id, {});
    return l10n::Result<void>();
  });
}

// Every server is cleared in memory even when writing one of them failed: the profile is gone.
l10n::Result<void> LiveSessionChaos::DropServerProfile(const chaos::ProfileID& profile) {
  std::vector<mocks::ServerID> using_it;
  {
    std::shared_lock lock(mu_);
    for (const auto& [id, chosen] : server_chaos_) {
      if (chosen == profile) using_it.push_back(id);
    }
  }
  std::optional<l10n::Error> first;
  for (const auto& id : using_it) {
    if (auto remembered = RememberServer(id, {}); !remembered && !first) {
      first = remembered.error();
    }
  }
  Change([&] {
    for (const auto& id : using_it) {
      if (auto chosen = server_chaos_.find(id);
          chosen != server_chaos_.end() && chosen->second == profile) {
        SelectServerLocked(id, {});
      }
    }
    return l10n::Result<void>();
  });
  if (first) return std::unexpected(*first);
  return {};
}

l10n::Result<void> LiveSessionChaos::ReplayServer(const mocks::ServerID& id, std::uint64_t seed,
                                                  const chaos::ProfileID& profile) {
  if (!ServerExists(id)) return std::unexpected(mocks::kServerNotFound);
  if (auto remembered = RememberServer(id, profile); !remembered) return remembered;
  const std::string name = ServerName(id);
  return Change([&]() -> l10n::Result<void> {
    const chaos::Profile* loaded = FindLocked(profile);
    if (loaded == nullptr) return std::unexpected(chaos::kProfileNotFound);
    server_chaos_[id] = profile;
    server_chaos_on_.insert(id);
    server_runs_[id] = ChaosRun::New(id, name, *loaded, chaos::Seed{seed});
    return {};
  });
}

LiveSessionChaos::ServerKeys LiveSessionChaos::ServerKeysLocked() const {
  ServerKeys keys;
  for (const auto& [id, chosen] : server_chaos_) {
    const chaos::Profile* profile = FindLocked(chosen);
    if (profile == nullptr) continue;
    ServerKey& key = keys[id];
    key.profile_id = profile->id;
    key.profile_name = profile->name;
    key.enabled = server_chaos_on_.contains(id);
    if (auto run = server_runs_.find(id); run != server_runs_.end()) key.run = run->second;
  }
  return keys;
}

void LiveSessionChaos::SwitchOffUnloadedLocked() {
  std::erase_if(server_chaos_on_, [this](const mocks::ServerID& id) {
    auto chosen = server_chaos_.find(id);
    return chosen == server_chaos_.end() || !LoadedLocked(chosen->second);
  });
}

// A server keeps its run while its chaos stays on with the same profile identifier, also across
// edits of the profile; another profile starts a run with a fresh seed.
void LiveSessionChaos::RebuildServersLocked() {
  ServerSnapshots snapshots;
  std::map<mocks::ServerID, ChaosRunRef> runs;
  for (const auto& id : server_chaos_on_) {
    const chaos::Profile* profile = nullptr;
    if (auto chosen = server_chaos_.find(id); chosen != server_chaos_.end()) {
      profile = FindLocked(chosen->second);
    }
    ChaosRunRef current;
    if (auto run = server_runs_.find(id); run != server_runs_.end()) current = run->second;
    ChaosRunRef run = SettleChaosRun(current, true, profile, id, ServerName(id));
    if (!run) continue;
    if (auto snapshot = ChaosSnapshotOf(profile, run)) snapshots.emplace(id, std::move(snapshot));
    runs.emplace(id, std::move(run));
  }
  server_runs_ = std::move(runs);
  if (snapshots.empty() || closed_.load()) {
    server_rules_.Store(nullptr);
  } else {
    server_rules_.Store(std::make_shared<const ServerSnapshots>(std::move(snapshots)));
  }
}

void LiveSessionChaos::SelectServerLocked(const mocks::ServerID& id,
                                          const chaos::ProfileID& profile) {
  if (!profile.empty()) {
    server_chaos_[id] = profile;
    return;
  }
  server_chaos_.erase(id);
  server_chaos_on_.erase(id);
}

std::string LiveSessionChaos::ServerName(const mocks::ServerID& id) const {
  if (!mocks_) return {};
  auto server = mocks_->SharedMockServer(id);
  return server ? server->name : std::string();
}

bool LiveSessionChaos::ServerExists(const mocks::ServerID& id) const {
  return mocks_ && mocks_->SharedMockServer(id) != nullptr;
}

l10n::Result<void> LiveSessionChaos::RememberServer(const mocks::ServerID& id,
                                                    const chaos::ProfileID& profile) {
  if (!mocks_) return {};
  return mocks_->UpdateLocalMockServer(id, [&profile](machine::LocalMockServer& entry) {
    entry.chaos_profile = profile;
    return !entry.Empty();
  });
}

}  // namespace dravo::app::detail
