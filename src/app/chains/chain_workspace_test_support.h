#pragma once

// A workspace for chain tests: real collections, environments, body files, exchange store and
// run history in one database below a temporary folder.

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/chains/chain_workspace.h"
#include "app/client/client_workspace.h"
#include "app/client/recorded_test_support.h"
#include "app/client/run_variables.h"
#include "chainrun/memory_tokens.h"
#include "platform/storage/bodyfiles/store.h"
#include "platform/storage/sqlite/chain_runs.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_repository.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"
#include "testing/command.h"
#include "testing/temp_dir.h"

namespace dravo::app {

// An open workspace as the session gives it to chains: real collections, environments, body
// files, exchange store and run history in one database.
class TestWorkspace final : public ClientWorkspace, public ChainWorkspace {
 public:
  explicit TestWorkspace(std::string id) : id_(std::move(id)) {
    auto db =
        sqlite::Database::Open(base::Context(), sqlite::DefaultOptions(dir_.File("workspace.db")));
    if (!db) std::abort();
    db_.emplace(std::move(*db));
    repo_.emplace(*db_);
    runs_ = std::make_unique<sqlite::ChainRunRepository>(*db_);
  }

  std::string WorkspaceID() const override { return id_; }
  RunVariables& RunValues() const override { return run_; }
  vault::Environments& EnvironmentStore() const override { return environments_; }
  traffic::Repository* ClientExchanges() const override { return &*repo_; }
  const bodyfiles::Store& BodyFiles() const override { return bodies_; }
  l10n::Result<apiclient::Environment> SaveEnvironment(
      const base::Context& ctx, const apiclient::Environment& environment) override {
    return environments_.Save(ctx, environment);
  }
  void MaskHistory(const std::vector<std::string>&) override {}

  vault::Collections& CollectionStore() const override { return collections_; }
  const RecordedTraffic& Recorded() const override {
    if (!recorded_) recorded_.emplace(*repo_, bodies_);
    return *recorded_;
  }
  vault::Collections& Collections() const override { return collections_; }
  std::shared_ptr<chain::TokenStore> ChainTokens() const override { return tokens_; }
  chain::RunHistory* ChainRuns() const override { return runs_.get(); }
  ClientWorkspace& ClientSide() override { return *this; }

  const std::filesystem::path& Dir() const { return dir_.path(); }
  std::string Sql(const std::string& query) {
    return testing::Shell("sqlite3 " + testing::Quoted(dir_.File("workspace.db")) + " " +
                          testing::Quoted(query))
        .output;
  }
  int Grep(std::string_view text) {
    auto ran = testing::Shell("cat " + testing::Quoted(dir_.File("workspace.db")) +
                              "* | grep -a -c " + testing::Quoted(text));
    return std::atoi(ran.output.c_str());
  }

 private:
  std::string id_;
  testing::TempDir dir_{"chains"};
  mutable RunVariables run_;
  mutable vault::Environments environments_{dir_.path() / "environments"};
  mutable vault::Collections collections_{dir_.path() / "collections"};
  bodyfiles::Store bodies_{dir_.path() / "bodies"};
  std::shared_ptr<chain::TokenStore> tokens_ = std::make_shared<chainrun::MemoryTokens>();
  std::optional<sqlite::Database> db_;
  mutable std::optional<sqlite::ExchangeRepository> repo_;
  mutable std::optional<StoreTraffic> recorded_;
  std::unique_ptr<chain::RunHistory> runs_;
};

}  // namespace dravo::app
