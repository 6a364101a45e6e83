#pragma once

// The real chaos of a session, shared by its two source files: session_chaos.cpp (profiles,
// traffic chaos, runs and the change procedure) and session_chaos_servers.cpp (the chaos of each
// mock server). Not for use outside them.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "app/chaos/chaos_run.h"
#include "app/chaos/session_chaos.h"
#include "base/shared_slot.h"
#include "domain/chaos/decide.h"
#include "domain/traffic/chaos.h"
#include "platform/storage/vault/chaos_profiles.h"

namespace dravo::sqlite {
class ChaosRunRepository;
}  // namespace dravo::sqlite

namespace dravo::app::detail {

// A profile's acting rules with the run they count in. Never changed once published.
struct ChaosSnapshot {
  chaos::Profile profile;
  ChaosRunRef run;
};

// None without a profile or a run, or when no rule acts.
std::shared_ptr<const ChaosSnapshot> ChaosSnapshotOf(const chaos::Profile* profile,
                                                     const ChaosRunRef& run);

// One request that reached the rule: counted in the run, its plan drawn from the run's seed.
struct ChaosDecision {
  chaos::Plan plan;
  traffic::ChaosRef mark;  // without effects
};
std::optional<ChaosDecision> Decide(const ChaosSnapshot& snapshot, const chaos::Rule& rule);

class LiveSessionChaos final : public SessionChaos {
 public:
  explicit LiveSessionChaos(const SessionChaosDeps& deps);
  ~LiveSessionChaos() override;

  l10n::Result<void> Reload(const base::Context& ctx) override;
  void RestoreActiveProfile() override;
  void RestoreMockServerChaos() override;
  void ClearRules() override;
  void FinishRuns() override;
  std::optional<proxy::ChaosPlan> Plan(std::string_view method, std::string_view host,
                                       std::string_view path) override;
  void RepairCopies(vault::CopyRepair::Trusted trusted, vault::CopyRepair::Report report) override;
  ChaosState State() const override;
  std::vector<chaos::Profile> Profiles() const override;
  std::vector<vault::Problem> Problems() const override;
  l10n::Result<void> SetEnabled(bool on) override;
  l10n::Result<void> SetActiveProfile(const chaos::ProfileID& id) override;
  void RestartRun() override;
  l10n::Result<void> Replay(const chaos::RunSource& source, std::uint64_t seed,
                            const chaos::ProfileID& id) override;
  l10n::Result<std::vector<ChaosRunRecord>> RunHistory(const base::Context& ctx) override;
  l10n::Result<RunStartLookup> RunStartedAt(const base::Context& ctx) override;
  l10n::Result<void> DeleteProfile(const base::Context& ctx, const chaos::ProfileID& id) override;
  l10n::Result<chaos::Profile> CreateProfile(const base::Context& ctx,
                                             std::string_view name) override;
  l10n::Result<chaos::Profile> RenameProfile(const base::Context& ctx, const chaos::ProfileID& id,
                                             std::string_view name) override;
  l10n::Result<chaos::Profile> DuplicateProfile(const base::Context& ctx,
                                                const chaos::ProfileID& id) override;
  l10n::Result<chaos::Rule> SaveRule(const base::Context& ctx, const chaos::ProfileID& id,
                                     const chaos::Rule& rule) override;
  l10n::Result<chaos::Rule> SetRuleEnabled(const base::Context& ctx, const chaos::ProfileID& id,
                                           const chaos::RuleID& rule_id, bool on) override;
  l10n::Result<void> DeleteRule(const base::Context& ctx, const chaos::ProfileID& id,
                                const chaos::RuleID& rule_id) override;
  l10n::Result<chaos::Profile> MoveRule(const base::Context& ctx, const chaos::ProfileID& id,
                                        const chaos::RuleID& rule_id, std::int64_t index) override;

  std::optional<mockserver::Chaos> MockServerChaos(const mocks::ServerID& id,
                                                   std::string_view method,
                                                   std::string_view path) override;
  std::map<mocks::ServerID, MockServerChaosState> MockServerChaosStates() const override;
  l10n::Result<void> SetMockServerChaosProfile(const mocks::ServerID& id,
                                               const chaos::ProfileID& profile) override;
  l10n::Result<void> SetMockServerChaosEnabled(const mocks::ServerID& id, bool on) override;
  void RestartMockServerChaosRun(const mocks::ServerID& id) override;
  l10n::Result<void> CopyMockServerChaos(const mocks::ServerID& from,
                                         const mocks::ServerID& to) override;
  void ForgetMockServerChaos(const mocks::ServerID& id) override;

 private:
  // What listeners of the traffic chaos state compare.
  struct Key {
    bool enabled = false;
    std::string profile_id;
    std::string profile_name;
    const ChaosRun* run = nullptr;
    friend bool operator==(const Key&, const Key&) = default;
  };
  // A mock server's chaos as listed, and as its listeners compare it: the run by identity.
  struct ServerKey {
    std::string profile_id;
    std::string profile_name;
    bool enabled = false;
    ChaosRunRef run;
    friend bool operator==(const ServerKey&, const ServerKey&) = default;
  };
  using ServerKeys = std::map<mocks::ServerID, ServerKey>;
  using ServerSnapshots = std::map<mocks::ServerID, std::shared_ptr<const ChaosSnapshot>>;

  const chaos::Profile* FindLocked(const chaos::ProfileID& id) const;
  bool LoadedLocked(const chaos::ProfileID& id) const { return FindLocked(id) != nullptr; }
  bool Loaded(const chaos::ProfileID& id) const;

  Key KeyLocked() const;
  ChaosState StateLocked() const;
  // The traffic run first, then the servers' runs.
  std::vector<ChaosRunRef> RunsLocked() const;
  void RebuildLocked();
  // Written before the change so that a failed write changes nothing.
  l10n::Result<void> Remember(const chaos::ProfileID& id);
  l10n::Result<void> ReplayTraffic(std::uint64_t seed, const chaos::ProfileID& id);

  // The mock-server part (session_chaos_servers.cpp); the Locked ones need mu_ for writing,
  // ServerKeysLocked for reading: each server whose chosen profile is loaded.
  ServerKeys ServerKeysLocked() const;
  void SwitchOffUnloadedLocked();
  void RebuildServersLocked();
  void SelectServerLocked(const mocks::ServerID& id, const chaos::ProfileID& profile);
  std::string ServerName(const mocks::ServerID& id) const;
  bool ServerExists(const mocks::ServerID& id) const;
  l10n::Result<void> RememberServer(const mocks::ServerID& id, const chaos::ProfileID& profile);
  l10n::Result<void> DropServerProfile(const chaos::ProfileID& profile);
  l10n::Result<void> ReplayServer(const mocks::ServerID& id, std::uint64_t seed,
                                  const chaos::ProfileID& profile);

  // The change procedure: the mutation runs under the change lock and the write lock; runs are
  // recorded and the events sent with the change lock alone.
  l10n::Result<void> Change(const std::function<l10n::Result<void>()>& mutation);
  // Under the change lock alone.
  void RecordRuns(const RunChanges& runs);

  vault::ChaosProfiles files_;
  std::unique_ptr<sqlite::ChaosRunRepository> history_;
  machine::Workspace local_;
  logging::Logger logger_;
  std::shared_ptr<base::EventHub> events_;
  SessionMocks* mocks_;  // owned by the session, which destroys this first; may be null

  std::mutex change_;  // serialises changes; always taken before mu_
  mutable std::shared_mutex mu_;
  std::vector<chaos::Profile> profiles_;
  std::vector<vault::Problem> problems_;
  chaos::ProfileID active_;  // may name a profile that is not loaded
  bool enabled_ = false;     // never stored: every session starts with chaos off
  ChaosRunRef run_;          // exactly while enabled_
  base::SharedSlot<const ChaosSnapshot> rules_;

  // Each server's chosen profile, kept while its chaos is off; may name one not loaded.
  std::map<mocks::ServerID, chaos::ProfileID> server_chaos_;
  // Servers whose chaos is on (never stored); each has a loaded chosen profile and a run.
  std::set<mocks::ServerID> server_chaos_on_;
  std::map<mocks::ServerID, ChaosRunRef> server_runs_;
  // Read by the mock servers without a lock; none while no server has a rule acting.
  base::SharedSlot<const ServerSnapshots> server_rules_;

  std::atomic<bool> telling_{false};
  std::atomic<bool> closed_{false};
};

}  // namespace dravo::app::detail
