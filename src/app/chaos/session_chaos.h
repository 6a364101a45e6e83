#pragma once

// The chaos state of an open workspace: its profiles, the active one, the traffic chaos switch
// and run, and the published rules the proxy asks per request.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/chaos/chaos_state.h"
#include "base/context.h"
#include "domain/chaos/profile.h"
#include "domain/mocks/rule.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"
#include "platform/storage/machine/store.h"
#include "platform/storage/vault/identity.h"
#include "platform/storage/vault/problems.h"
#include "proxy/interventions.h"

namespace dravo::base {
class EventHub;
}  // namespace dravo::base
namespace dravo::mockserver {
struct Chaos;
}  // namespace dravo::mockserver
namespace dravo::sqlite {
class Database;
}  // namespace dravo::sqlite
namespace dravo::vault {
class ChaosProfiles;
}  // namespace dravo::vault

namespace dravo::app {

class SessionMocks;

// The first start of the recorded run of a source and a seed code; none for a code that does not
// parse or a run the history does not hold.
using RunStartLookup =
    std::function<std::optional<base::Time>(std::string_view source, std::string_view seed)>;

class SessionChaos {
 public:
  virtual ~SessionChaos() = default;
  // Re-reads the profiles, logging each file problem; the read error.
  virtual l10n::Result<void> Reload(const base::Context& ctx) = 0;
  virtual void RestoreActiveProfile() = 0;
  // Every mock server's remembered profile, its chaos off; the last step of opening a workspace:
  // changes from now on are told.
  virtual void RestoreMockServerChaos() = 0;
  // From now on no request sees chaos.
  virtual void ClearRules() = 0;
  // Finishes and records the running chaos runs.
  virtual void FinishRuns() = 0;
  virtual std::optional<proxy::ChaosPlan> Plan(std::string_view method, std::string_view host,
                                               std::string_view path) = 0;
  virtual void RepairCopies(vault::CopyRepair::Trusted trusted,
                            vault::CopyRepair::Report report) = 0;

  // The traffic chaos state and the profiles and file problems of the last load.
  virtual ChaosState State() const = 0;
  virtual std::vector<chaos::Profile> Profiles() const = 0;
  virtual std::vector<vault::Problem> Problems() const = 0;
  // Turning on needs a loaded active profile ("core.chaos.error.needs-profile").
  virtual l10n::Result<void> SetEnabled(bool on) = 0;
  // Remembered in the machine-local state first; an empty id chooses none.
  virtual l10n::Result<void> SetActiveProfile(const chaos::ProfileID& id) = 0;
  // The live run again from its start: same seed, counters from zero.
  virtual void RestartRun() = 0;
  // Chaos on with the profile and a run of the given seed.
  virtual l10n::Result<void> Replay(const chaos::RunSource& source, std::uint64_t seed,
                                    const chaos::ProfileID& id) = 0;
  // The recorded runs, newest first, with the live one marked.
  virtual l10n::Result<std::vector<ChaosRunRecord>> RunHistory(const base::Context& ctx) = 0;
  // The history as it stands now, for the marks of exchanges.
  virtual l10n::Result<RunStartLookup> RunStartedAt(const base::Context& ctx) = 0;
  // Deletes the file, reloads and forgets the profile where it was chosen.
  virtual l10n::Result<void> DeleteProfile(const base::Context& ctx,
                                           const chaos::ProfileID& id) = 0;
  // Edits of the profile files. Each reloads the profiles once the files are written; the file
  // store's error comes back as it is (a name problem among them). A stand-in has no workspace.
  virtual l10n::Result<chaos::Profile> CreateProfile(const base::Context& ctx,
                                                     std::string_view name) = 0;
  virtual l10n::Result<chaos::Profile> RenameProfile(const base::Context& ctx,
                                                     const chaos::ProfileID& id,
                                                     std::string_view name) = 0;
  // A copy under the next free "(copy)" name.
  virtual l10n::Result<chaos::Profile> DuplicateProfile(const base::Context& ctx,
                                                        const chaos::ProfileID& id) = 0;
  virtual l10n::Result<chaos::Rule> SaveRule(const base::Context& ctx, const chaos::ProfileID& id,
                                             const chaos::Rule& rule) = 0;
  virtual l10n::Result<chaos::Rule> SetRuleEnabled(const base::Context& ctx,
                                                   const chaos::ProfileID& id,
                                                   const chaos::RuleID& rule_id, bool on) = 0;
  virtual l10n::Result<void> DeleteRule(const base::Context& ctx, const chaos::ProfileID& id,
                                        const chaos::RuleID& rule_id) = 0;
  virtual l10n::Result<chaos::Profile> MoveRule(const base::Context& ctx,
                                                const chaos::ProfileID& id,
                                                const chaos::RuleID& rule_id,
                                                std::int64_t index) = 0;

  // ---- Chaos of mock servers: a profile per server (remembered on this machine), a switch that
  // is never stored, and a run while it is on ----
  // What strikes one request of the server, hosts disregarded; none without chaos. Takes no lock
  // of the session: called on the mock servers' request threads.
  virtual std::optional<mockserver::Chaos> MockServerChaos(const mocks::ServerID& id,
                                                           std::string_view method,
                                                           std::string_view path) = 0;
  // Each server whose chosen profile is loaded.
  virtual std::map<mocks::ServerID, MockServerChaosState> MockServerChaosStates() const = 0;
  // Remembered first; an empty id chooses none and switches the server's chaos off. A server
  // whose chaos is on stays on with a new run.
  virtual l10n::Result<void> SetMockServerChaosProfile(const mocks::ServerID& id,
                                                       const chaos::ProfileID& profile) = 0;
  // Turning on needs a loaded chosen profile ("core.chaos.error.needs-profile").
  virtual l10n::Result<void> SetMockServerChaosEnabled(const mocks::ServerID& id, bool on) = 0;
  virtual void RestartMockServerChaosRun(const mocks::ServerID& id) = 0;
  // The duplicate gets the server's chosen profile, switched off.
  virtual l10n::Result<void> CopyMockServerChaos(const mocks::ServerID& from,
                                                 const mocks::ServerID& to) = 0;
  // The choice and switch of a deleted server; its run ends.
  virtual void ForgetMockServerChaos(const mocks::ServerID& id) = 0;
};

struct SessionChaosDeps {
  std::string directory;
  machine::Workspace local;
  logging::Logger logger;
  // Where the chaos changes and the chaos runs are told; none in a session only built.
  std::shared_ptr<base::EventHub> events;
  // Where runs are recorded; none keeps no history.
  sqlite::Database* database = nullptr;
  // The session's mock servers: their names and machine-local entries; none knows no server.
  SessionMocks* mocks = nullptr;
};

}  // namespace dravo::app
