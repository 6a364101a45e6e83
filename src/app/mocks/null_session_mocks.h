#pragma once

// The session mocks of a build without mocks: nothing loaded, no request answered, no case known.
// Also the base of test doubles that answer only what they are about.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/mocks/session_mocks.h"
#include "domain/mocks/errors.h"

namespace dravo::app {

class NullSessionMocks : public SessionMocks {
 public:
  l10n::Result<void> ReloadMocks(const base::Context&) override { return {}; }
  l10n::Result<void> ReloadCases(const base::Context&) override { return {}; }
  void RestoreActiveCase() override {}
  l10n::Result<void> ReloadMockServers(const base::Context&) override { return {}; }
  std::optional<proxy::Stub> Resolve(const proxy::StubRequest&) override { return std::nullopt; }
  bool MayResolve() const override { return false; }
  void RepairCopies(vault::CopyRepair::Trusted, vault::CopyRepair::Report) override {}
  void ReportLiftedStatus(std::function<void(const std::string&, int)>) override {}
  std::vector<mocks::Rule> MockRules() const override { return {}; }
  std::vector<mocks::Problem> MockProblems() const override { return {}; }
  std::vector<mocks::Case> CaseList() const override { return {}; }
  std::vector<mocks::Problem> CaseProblems() const override { return {}; }
  std::vector<mocks::Server> MockServerDefinitions() const override { return {}; }
  std::vector<mocks::Problem> MockServerProblems() const override { return {}; }
  std::optional<mocks::Server> MockServer(const mocks::ServerID&) const override {
    return std::nullopt;
  }
  std::shared_ptr<const mocks::Server> SharedMockServer(const mocks::ServerID&) const override {
    return nullptr;
  }
  std::optional<mocks::Case> ActiveCase() const override { return std::nullopt; }
  mocks::CaseID ActiveCaseID() const override { return {}; }
  l10n::Result<void> KnownCase(const mocks::CaseID& id) const override {
    if (id.empty()) return {};
    return std::unexpected(mocks::kCaseNotFound);
  }
  l10n::Result<void> SetActiveCase(const mocks::CaseID& id) override { return KnownCase(id); }
  void ApplyActiveCase(const mocks::CaseID&) override {}
  l10n::Result<std::vector<mocks::Problem>> ReloadCasesWithProblems(const base::Context&) override {
    return std::vector<mocks::Problem>{};
  }
  Removed RemoveMocks(const base::Context&, const std::vector<mocks::ID>&) override { return {}; }
  std::map<std::string, machine::LocalMockServer> LocalMockServers() const override { return {}; }
  l10n::Result<void> UpdateLocalMockServer(
      const mocks::ServerID&, const std::function<bool(machine::LocalMockServer&)>&) override {
    return {};
  }
};

}  // namespace dravo::app
