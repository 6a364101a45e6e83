#pragma once

// The mock servers of the open workspace: started and stopped on the user's word, remembered on
// this machine, started again when a trusted workspace opens, and their state for the front end.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/hooks/chaos_state.h"
#include "app/mock_journal.h"
#include "base/context.h"
#include "base/json.h"
#include "base/time.h"
#include "domain/mocks/rule.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"
#include "platform/mocktemplates/catalog.h"

namespace dravo::base {
class EventHub;
}  // namespace dravo::base
namespace dravo::certs {
class Issuer;
}  // namespace dravo::certs

namespace dravo::app {

class Session;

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

  // ---- The hit journal ----
  // Adds a listener of the batches of new hits.
  virtual void Subscribe(MockHitsListener listener) = 0;
  // A copy of the journal, oldest first.
  virtual std::vector<MockHit> Hits() = 0;
  // The kept response of one hit; none for an unknown hit or one without a response.
  virtual std::optional<MockHitResponse> HitResponse(std::int64_t sequence) = 0;
  // Forgets one server's hits (every hit for an empty ID).
  virtual void ClearHits(const mocks::ServerID& id) = 0;

  // ---- For the runtime and the editing of servers ----
  // Stops every running server and forgets them; the joined failures.
  virtual l10n::Result<void> StopAll(const base::Context& ctx) = 0;
  // Stops the running servers owned by another session than `owner` (null: all of them).
  virtual void StopForeign(const Session* owner) = 0;
  // Starts the servers the open trusted workspace marks as running.
  virtual void Restore(const base::Context& ctx) = 0;
  // Starts one server for `session`, recording a failure; the machine-local state is untouched.
  virtual l10n::Result<void> StartServer(const base::Context& ctx,
                                         const std::shared_ptr<Session>& session,
                                         const mocks::ServerID& id) = 0;
  // Stops one server and clears its entries; the machine-local state is untouched.
  virtual l10n::Result<void> StopServer(const base::Context& ctx, const mocks::ServerID& id) = 0;
  // Stops and starts a running server again; a stopped one is left alone.
  virtual l10n::Result<void> Restart(const base::Context& ctx,
                                     const std::shared_ptr<Session>& session,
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
  std::function<l10n::Result<std::shared_ptr<Session>>()> session;
  // The proxy's configured port, which no mock server may take.
  std::function<std::int64_t()> proxy_port;
  // The issuer of leaf certificates under the local root authority.
  std::function<l10n::Result<std::shared_ptr<certs::Issuer>>()> issuer;
  // The machine's usable IPv4 addresses as text, best first.
  std::function<std::vector<std::string>()> network_addresses;
};

}  // namespace dravo::app
