#pragma once

// The mock rules, cases and mock-server definitions of an open workspace, and the stub answers
// the proxy asks for. The stand-in loads nothing and answers no request.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "domain/mocks/cases.h"
#include "domain/mocks/problem.h"
#include "domain/mocks/rule.h"
#include "domain/mocks/server.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"
#include "platform/storage/machine/state.h"
#include "platform/storage/machine/store.h"
#include "platform/storage/vault/identity.h"
#include "proxy/interventions.h"

namespace dravo::vault {
class Cases;
class Mocks;
class MockServers;
}  // namespace dravo::vault

namespace dravo::app {

class SessionMocks {
 public:
  virtual ~SessionMocks() = default;
  virtual l10n::Result<void> ReloadMocks(const base::Context& ctx) = 0;
  virtual l10n::Result<void> ReloadCases(const base::Context& ctx) = 0;
  virtual void RestoreActiveCase() = 0;
  virtual l10n::Result<void> ReloadMockServers(const base::Context& ctx) = 0;
  // The stub answer for a request, if a mock covers it.
  virtual std::optional<proxy::Stub> Resolve(const proxy::StubRequest& request) = 0;
  // False when no request can have a stub answer (no mock rule at all), asked without waiting
  // so that such requests need not be handed to `Resolve` off the proxy's event loops.
  virtual bool MayResolve() const { return true; }
  virtual void RepairCopies(vault::CopyRepair::Trusted trusted,
                            vault::CopyRepair::Report report) = 0;
  // Told once per file and status of every mock whose 1xx status is served as 200.
  virtual void ReportLiftedStatus(std::function<void(const std::string& path, int status)>) = 0;

  // Snapshots: copies taken under the read lock; empty lists when nothing is loaded.
  virtual std::vector<mocks::Rule> MockRules() const = 0;
  virtual std::vector<mocks::Problem> MockProblems() const = 0;
  virtual std::vector<mocks::Case> CaseList() const = 0;
  virtual std::vector<mocks::Problem> CaseProblems() const = 0;
  virtual std::vector<mocks::Server> MockServerDefinitions() const = 0;
  virtual std::vector<mocks::Problem> MockServerProblems() const = 0;
  virtual std::optional<mocks::Server> MockServer(const mocks::ServerID& id) const = 0;
  // The loaded definition as published, shared rather than copied, for the mock servers'
  // request threads; null when none has the identifier.
  virtual std::shared_ptr<const mocks::Server> SharedMockServer(
      const mocks::ServerID& id) const = 0;

  // The loaded case whose identifier is the active one; none when it matches no loaded case.
  virtual std::optional<mocks::Case> ActiveCase() const = 0;
  // The active identifier as stored, loaded or not.
  virtual mocks::CaseID ActiveCaseID() const = 0;
  // Nothing for an empty identifier or a loaded case; case-not-found otherwise.
  virtual l10n::Result<void> KnownCase(const mocks::CaseID& id) const = 0;
  // Checks, persists in the machine-local state and applies the active case (empty clears).
  virtual l10n::Result<void> SetActiveCase(const mocks::CaseID& id) = 0;
  // Applies the active case in memory only (the console runner's choice).
  virtual void ApplyActiveCase(const mocks::CaseID& id) = 0;
  // The case problems of the reload, each also logged.
  virtual l10n::Result<std::vector<mocks::Problem>> ReloadCasesWithProblems(
      const base::Context& ctx) = 0;

  // Deletes the mocks with their case overrides, then reloads; the removed identifiers and the
  // joined failures.
  struct Removed {
    std::vector<mocks::ID> removed;
    l10n::Result<void> outcome;
  };
  virtual Removed RemoveMocks(const base::Context& ctx, const std::vector<mocks::ID>& ids) = 0;

  // The "mockServers" object of the machine-local state; empty when it cannot be read.
  virtual std::map<std::string, machine::LocalMockServer> LocalMockServers() const = 0;
  // Edits one server's machine-local entry in one update; `edit` returning false removes it.
  virtual l10n::Result<void> UpdateLocalMockServer(
      const mocks::ServerID& id, const std::function<bool(machine::LocalMockServer&)>& edit) = 0;

  // The workspace stores the use cases write through, so that every write of a folder goes
  // through its one store; none while nothing is loaded.
  virtual vault::Mocks* MockStore() { return nullptr; }
  virtual vault::MockServers* MockServerStore() { return nullptr; }
  virtual vault::Cases* CaseStore() { return nullptr; }
};

struct SessionMocksDeps {
  std::string directory;
  machine::Workspace local;
  logging::Logger logger;
};

}  // namespace dravo::app
