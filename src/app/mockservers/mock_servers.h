#pragma once

// The mock servers of the open workspace: started and stopped on the user's word, remembered on
// this machine, started again when a trusted workspace opens, and their state for the front end.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/chaos/chaos_state.h"
#include "app/mockservers/mock_journal.h"
#include "app/mockservers/mock_server_scenarios.h"
#include "base/context.h"
#include "base/json.h"
#include "base/time.h"
#include "domain/mocks/rule.h"
#include "domain/mocks/server.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"
#include "platform/mocktemplates/catalog.h"
#include "platform/storage/vault/rule_bodies.h"

namespace dravo::base {
class EventHub;
}  // namespace dravo::base
namespace dravo::certs {
class Issuer;
}  // namespace dravo::certs
namespace dravo::mockserver {
struct Chaos;
}  // namespace dravo::mockserver

namespace dravo::app {

class MockServerWorkspace;

// One mock server as the user sees it; every key is always written.
struct MockServerState {
  mocks::ServerID id;
  bool running = false;
  std::string address;  // bind host and port
  int port = 0;         // the definition's
  base::Time started_at{};
  bool network = false;
  std::string failure;  // the last failed start
  std::string chaos_profile_id;
  std::string chaos_profile_name;
  bool chaos_enabled = false;
  std::optional<ChaosRunState> chaos_run;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("id", &MockServerState::id),
                      Member("running", &MockServerState::running),
                      Member("address", &MockServerState::address),
                      Member("port", &MockServerState::port),
                      Member("startedAt", &MockServerState::started_at),
                      Member("network", &MockServerState::network),
                      Member("failure", &MockServerState::failure),
                      Member("chaosProfileId", &MockServerState::chaos_profile_id),
                      Member("chaosProfileName", &MockServerState::chaos_profile_name),
                      Member("chaosEnabled", &MockServerState::chaos_enabled),
                      Member("chaosRun", &MockServerState::chaos_run)};
  }
  friend bool operator==(const MockServerState&, const MockServerState&) = default;
};

// The outcome of exporting a server as a note.
struct MockServerNote {
  std::string path;
  bool exists = false;   // the note was there before
  bool written = false;  // the note file was written
};

// A state with the failure that came with it; the state is given also when the call failed.
struct MockServerAnswer {
  MockServerState state;
  std::optional<l10n::Error> error;
};

class MockServers {
 public:
  virtual ~MockServers() = default;

  // ---- The user's operations ----
  // Starts the open workspace's server and remembers it as running.
  virtual MockServerAnswer Start(const base::Context& ctx, const mocks::ServerID& id) = 0;
  // Stops it and remembers it as stopped.
  virtual MockServerAnswer Stop(const base::Context& ctx, const mocks::ServerID& id) = 0;
  // Stores the network flag on this machine and restarts the server if it runs.
  virtual MockServerAnswer SetNetworkAccess(const base::Context& ctx, const mocks::ServerID& id,
                                            bool on) = 0;
  // The server's chaos: its profile (empty for none; remembered on this machine), its switch and a
  // restart of its run. The state comes back also when the step failed.
  virtual MockServerAnswer SetChaosProfile(const mocks::ServerID& id,
                                           const std::string& profile_id) = 0;
  virtual MockServerAnswer SetChaosEnabled(const mocks::ServerID& id, bool on) = 0;
  virtual MockServerAnswer RestartChaosRun(const mocks::ServerID& id) = 0;
  // The built-in templates in the interface language, in catalogue order; the first call in the
  // process logs the templates that were skipped.
  virtual std::vector<mocktemplates::Template> Templates() = 0;
  // One template, its server name made free in the open workspace.
  virtual l10n::Result<mocktemplates::Template> Template(const std::string& id) = 0;
  // A new, stopped server of the open workspace from a template, on the first free port; a blank
  // name takes the template's, made free.
  virtual l10n::Result<mocks::Server> FromTemplate(const base::Context& ctx, const std::string& id,
                                                   const std::string& name) = 0;
  // The server described as a Markdown note; an existing note is replaced only when asked.
  virtual l10n::Result<MockServerNote> ExportNote(const base::Context& ctx,
                                                  const mocks::ServerID& id, bool overwrite) = 0;
  // Only the id set when the open workspace has no such server.
  virtual MockServerState State(const mocks::ServerID& id) = 0;
  // In the order of the loaded definitions; empty without a workspace.
  virtual std::vector<MockServerState> States() = 0;

  // ---- Editing; each writes through the workspace's store, re-reads the definitions and gives
  // the server as read back ----
  // Re-reads the definitions first.
  virtual l10n::Result<std::vector<mocks::Server>> List(const base::Context& ctx) = 0;
  // The loaded definitions as they stand; empty without a workspace.
  virtual std::vector<mocks::Server> Definitions() = 0;
  // A stopped server without endpoints on the first free port; a blank name takes the default
  // one, which is not made unique.
  virtual l10n::Result<mocks::Server> Create(const base::Context& ctx, const std::string& name) = 0;
  virtual l10n::Result<mocks::Server> Describe(const base::Context& ctx, const mocks::ServerID& id,
                                               const std::string& description) = 0;
  // Renames and re-ports; a running server whose port changed is restarted on the new one.
  virtual l10n::Result<mocks::Server> Update(const base::Context& ctx, const mocks::ServerID& id,
                                             const std::string& name, int port) = 0;
  // A stopped copy on a free port, every endpoint under a new identifier.
  virtual l10n::Result<mocks::Server> Duplicate(const base::Context& ctx,
                                                const mocks::ServerID& id) = 0;
  // Stops the server, then deletes its folder, its machine-local entry and its hits.
  virtual l10n::Result<void> Delete(const base::Context& ctx, const mocks::ServerID& id) = 0;
  // Creates or replaces one endpoint; one without an identifier gets a new one.
  virtual l10n::Result<mocks::Server> SaveEndpoint(const base::Context& ctx,
                                                   const mocks::ServerID& id,
                                                   mocks::Endpoint endpoint,
                                                   const vault::BodyChange& change) = 0;
  virtual l10n::Result<mocks::Server> SetEndpointEnabled(const base::Context& ctx,
                                                         const mocks::ServerID& id,
                                                         const mocks::ID& endpoint_id, bool on) = 0;
  // Into a folder of the server ("" is its root).
  virtual l10n::Result<mocks::Server> MoveEndpoint(const base::Context& ctx,
                                                   const mocks::ServerID& id,
                                                   const mocks::ID& endpoint_id,
                                                   const std::string& folder) = 0;
  virtual l10n::Result<mocks::Server> DeleteEndpoint(const base::Context& ctx,
                                                     const mocks::ServerID& id,
                                                     const mocks::ID& endpoint_id) = 0;
  // Every endpoint in the folder and below it ("" is all of them); endpoints saved before a
  // failing save stay switched.
  virtual l10n::Result<mocks::Server> SetFolderEnabled(const base::Context& ctx,
                                                       const mocks::ServerID& id,
                                                       const std::string& folder, bool on) = 0;
  virtual l10n::Result<mocks::Server> CreateFolder(const base::Context& ctx,
                                                   const mocks::ServerID& id,
                                                   const std::string& parent,
                                                   const std::string& name) = 0;
  virtual l10n::Result<mocks::Server> RenameFolder(const base::Context& ctx,
                                                   const mocks::ServerID& id,
                                                   const std::string& folder,
                                                   const std::string& name) = 0;
  virtual l10n::Result<mocks::Server> MoveFolder(const base::Context& ctx,
                                                 const mocks::ServerID& id,
                                                 const std::string& folder,
                                                 const std::string& parent) = 0;
  virtual l10n::Result<mocks::Server> DeleteFolder(const base::Context& ctx,
                                                   const mocks::ServerID& id,
                                                   const std::string& folder) = 0;
  // A new stopped server from the proxy's recorded traffic: of one host at or below a path, or
  // of the selected endpoints.
  virtual l10n::Result<MockServerDraft> FromBranch(const base::Context& ctx,
                                                   const std::string& host,
                                                   const std::string& path) = 0;
  virtual l10n::Result<MockServerDraft> FromSelection(const base::Context& ctx,
                                                      const std::vector<EndpointRef>& refs) = 0;
  // The first port from 9091 that is neither reserved nor a loaded server's.
  virtual l10n::Result<int> FreePort() = 0;
  // Ensures the folder chain of a URL path's segments but the last (the query dropped) and
  // gives its path; "" for a path of fewer than two segments.
  virtual l10n::Result<std::string> EnsureFolders(const base::Context& ctx,
                                                  const mocks::ServerID& id,
                                                  const std::string& url_path) = 0;

  // ---- The hit journal ----
  // Batches of new hits are published on the hub as `MockHitsRecorded`.
  // A copy of the journal, oldest first.
  virtual std::vector<MockHit> Hits() = 0;
  // The servers whose hits were answered faster than the journal could keep them: how many went.
  virtual std::vector<MockHitsNotKept> HitsNotKept() = 0;
  // The kept response of one hit; none for an unknown hit or one without a response.
  virtual std::optional<MockHitResponse> HitResponse(std::int64_t sequence) = 0;
  // Forgets one server's hits (every hit for an empty ID).
  virtual void ClearHits(const mocks::ServerID& id) = 0;

  // ---- For the runtime and the editing of servers ----
  // Stops every running server and forgets them; the joined failures.
  virtual l10n::Result<void> StopAll(const base::Context& ctx) = 0;
  // Stops the running servers owned by another session than `owner` (null: all of them).
  virtual void StopForeign(const MockServerWorkspace* owner) = 0;
  // Starts the servers the open trusted workspace marks as running.
  virtual void Restore(const base::Context& ctx) = 0;
  // Starts one server for `session`, recording a failure; the machine-local state is untouched.
  virtual l10n::Result<void> StartServer(const base::Context& ctx,
                                         const std::shared_ptr<MockServerWorkspace>& session,
                                         const mocks::ServerID& id) = 0;
  // Stops one server and clears its entries; the machine-local state is untouched.
  virtual l10n::Result<void> StopServer(const base::Context& ctx, const mocks::ServerID& id) = 0;
  // Stops and starts a running server again; a stopped one is left alone.
  virtual l10n::Result<void> Restart(const base::Context& ctx,
                                     const std::shared_ptr<MockServerWorkspace>& session,
                                     const mocks::ServerID& id) = 0;
  virtual bool IsRunning(const mocks::ServerID& id) = 0;
  // Forgets the recorded hits of every server.
  virtual void ResetJournal() = 0;
  // StopAll, then the hit journal.
  virtual l10n::Result<void> Shutdown(const base::Context& ctx) = 0;
};

struct MockServersDeps {
  logging::Logger logger;
  std::shared_ptr<base::EventHub> events;
  // The open workspace, or kNoWorkspace.
  std::function<l10n::Result<std::shared_ptr<MockServerWorkspace>>()> session;
  // The proxy's configured port, which no mock server may take.
  std::function<std::int64_t()> proxy_port;
  // What chaos strikes one request of a server (the open session's, read without a lock); none
  // for no chaos. Called on the servers' request threads.
  std::function<std::optional<mockserver::Chaos>(const mocks::ServerID& server,
                                                 std::string_view method, std::string_view path)>
      chaos;
  // The issuer of leaf certificates under the local root authority.
  std::function<l10n::Result<std::shared_ptr<certs::Issuer>>()> issuer;
  // The machine's usable IPv4 addresses as text, best first.
  std::function<std::vector<std::string>()> network_addresses;
};

}  // namespace dravo::app
