/*
 * Serves mocks and mock servers from stores on disk through a cached copy: a reload lists a store
 * and replaces the cache, and the getters return copies of it. Nothing is cached until the first
 * reload, and a change made directly in a store shows only after the next one. A mutex guards the
 * cache, not the stores. StoreMocksSubsystems plugs this into the sessions under test.
 */
#pragma once

// The session's mocks for tests of the use cases that build mocks and mock servers: the
// workspace's real mock and mock-server stores, loaded on request; cases and the machine-local
// state are left out.

#include <filesystem>
#include <memory>
#include <mutex>

#include "app/hooks/session_mocks.h"
#include "app/subsystems.h"
#include "domain/mocks/errors.h"
#include "platform/storage/vault/mock_servers.h"
#include "platform/storage/vault/mocks.h"

namespace dravo::app::testing {

// The members for cases, local servers and request matching answer empty or succeed without doing
// anything, so a test can't observe them here.
class StoreMocks final : public SessionMocks {
 public:
  explicit StoreMocks(const std::filesystem::path& directory)
      : mocks_(directory / "mocks"), servers_(directory / "mock-servers") {}

  l10n::Result<void> ReloadMocks(const base::Context& ctx) override {
    // Listed before the lock is taken, so readers don't wait for the disk. If listing fails, the
    // earlier rules and problems stay.
    auto listed = mocks_.ListWithProblems(ctx);
    if (!listed) return std::unexpected(listed.error());
    std::lock_guard lock(mu_);
    rules_ = listed->rules;
    problems_ = listed->problems;
    return {};
  }
  l10n::Result<void> ReloadCases(const base::Context&) override { return {}; }
  void RestoreActiveCase() override {}
  l10n::Result<void> ReloadMockServers(const base::Context& ctx) override {
    auto listed = servers_.ListWithProblems(ctx);
    if (!listed) return std::unexpected(listed.error());
    std::lock_guard lock(mu_);
    servers_loaded_ = listed->servers;
    return {};
  }
  std::optional<proxy::Stub> Resolve(const proxy::StubRequest&) override { return std::nullopt; }
  void RepairCopies(vault::CopyRepair::Trusted, vault::CopyRepair::Report) override {}
  void ReportLiftedStatus(std::function<void(const std::string&, int)>) override {}
  std::vector<mocks::Rule> MockRules() const override {
    std::lock_guard lock(mu_);
    return rules_;
  }
  std::vector<mocks::Problem> MockProblems() const override {
    std::lock_guard lock(mu_);
    return problems_;
  }
  std::vector<mocks::Case> CaseList() const override { return {}; }
  std::vector<mocks::Problem> CaseProblems() const override { return {}; }
  std::vector<mocks::Server> MockServerDefinitions() const override {
    std::lock_guard lock(mu_);
    return servers_loaded_;
  }
  std::vector<mocks::Problem> MockServerProblems() const override { return {}; }
  std::optional<mocks::Server> MockServer(const mocks::ServerID& id) const override {
    // Walks a copy taken under the lock, so this method must not hold mu_ itself: the mutex is not
    // recursive.
    for (const auto& server : MockServerDefinitions()) {
      if (server.id == id) return server;
    }
    return std::nullopt;
  }
  std::optional<mocks::Case> ActiveCase() const override { return std::nullopt; }
  mocks::CaseID ActiveCaseID() const override { return {}; }
  l10n::Result<void> KnownCase(const mocks::CaseID&) const override { return {}; }
  l10n::Result<void> SetActiveCase(const mocks::CaseID&) override { return {}; }
  void ApplyActiveCase(const mocks::CaseID&) override {}
  l10n::Result<std::vector<mocks::Problem>> ReloadCasesWithProblems(const base::Context&) override {
    return std::vector<mocks::Problem>{};
  }
  // Stops at the first real failure. With three ids and the second failing, removed holds the
  // first, outcome the error, and the third is not tried.
  Removed RemoveMocks(const base::Context& ctx, const std::vector<mocks::ID>& ids) override {
    Removed out;
    for (const auto& id : ids) {
      auto deleted = mocks_.Delete(ctx, id);
      // A mock that is already gone counts as removed, so repeating a removal succeeds.
      if (!deleted && !deleted.error().Is(mocks::kMockNotFound)) {
        out.outcome = std::unexpected(deleted.error());
        break;
      }
      out.removed.push_back(id);
    }
    // Runs after a failure too, since earlier ids may have been deleted. A reload error is
    // reported only if no deletion failed, so the first cause is kept.
    if (auto reloaded = ReloadMocks(ctx); !reloaded && out.outcome) out.outcome = reloaded;
    return out;
  }
  std::map<std::string, machine::LocalMockServer> LocalMockServers() const override { return {}; }
  l10n::Result<void> UpdateLocalMockServer(
      const mocks::ServerID&, const std::function<bool(machine::LocalMockServer&)>&) override {
    return {};
  }
  // The pointer stays owned by this object and is valid only as long as it lives.
  vault::Mocks* MockStore() override { return &mocks_; }
  vault::MockServers* MockServerStore() override { return &servers_; }

 private:
  vault::Mocks mocks_;
  vault::MockServers servers_;
  // mutable, so that the const getters can lock it.
  mutable std::mutex mu_;
  std::vector<mocks::Rule> rules_;
  std::vector<mocks::Problem> problems_;
  std::vector<mocks::Server> servers_loaded_;
};

// Subsystems whose sessions load their mocks from the workspace's stores.
inline Subsystems StoreMocksSubsystems() {
  Subsystems subsystems;
  // Each call builds a separate object with an empty cache over the directory it is given.
  subsystems.session_mocks = [](const SessionMocksDeps& deps) -> std::unique_ptr<SessionMocks> {
    return std::make_unique<StoreMocks>(deps.directory);
  };
  return subsystems;
}

}  // namespace dravo::app::testing
