/*
 * Backs the workspace interface with vault stores and a SQLite database under one folder, so tests
 * can run a monitoring engine over real storage. Construction opens the database, then builds the
 * exchange repository and the history store on top of it. The accessors hand out references and
 * raw pointers into the object, so it must outlive whoever holds them. Retention, the active
 * environment and the stands choice are held in memory and are gone with the object.
 */
#pragma once

// An open workspace as the storage core hands it to monitoring, over a folder: real monitor
// files, environments, collections, exchange store and monitoring history in one database.

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/monitoring/checks/monitoring_store.h"
#include "app/monitoring/monitoring.h"
#include "app/monitoring_state.h"
#include "chainrun/memory_tokens.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_repository.h"
#include "platform/storage/vault/cert_sets.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::app::testing {

class FolderWorkspace final : public MonitoringWorkspace {
 public:
  FolderWorkspace(std::filesystem::path folder, bool trusted)
      : folder_(std::move(folder)),
        trusted_(trusted),
        monitors_(folder_ / "monitors" / "uptime"),
        environments_(folder_ / "environments"),
        collections_(folder_ / "collections"),
        cert_sets_(folder_) {
    auto db = sqlite::Database::Open(base::Context(),
                                     sqlite::DefaultOptions((folder_ / "workspace.db").string()));
    // A constructor has no result to return, and the lines below dereference the database, so a
    // failed open ends the test process at once.
    if (!db) std::abort();
    // The database moves into its member first because both objects built next are given *db_, not
    // the local, which is moved from here.
    db_.emplace(std::move(*db));
    exchanges_.emplace(*db_);
    history_ = NewMonitoringStore(*db_);
  }
  // The body runs before any member is destroyed, so the history closes while db_ still exists. A
  // destructor cannot report a failed close, so the result is dropped.
  ~FolderWorkspace() { (void)history_->Close(); }

  workspace::Workspace Workspace() const override {
    workspace::Workspace record;
    record.id = "w1";
    record.name = "Shop";
    record.directory = folder_.string();
    record.trusted = trusted_;
    return record;
  }
  bool Trusted() const override { return trusted_; }
  vault::Monitors& Monitors() const override { return monitors_; }
  vault::Environments& Environments() const override { return environments_; }
  vault::Collections& Collections() const override { return collections_; }
  vault::CertSets& CertSets() const override { return cert_sets_; }
  // Engaged in the constructor, so the pointer is never null.
  traffic::Repository* CheckExchanges() const override { return &*exchanges_; }
  uptime::Repository* Checks() const override { return history_->Checks(); }
  uptime::MonitorShapes* Shapes() const override { return history_->Shapes(); }
  uptime::ReportSource* Reports() const override { return history_->Reports(); }
  uptime::HistoryReads* History() const override { return history_->History(); }
  uptime::HistoryUpkeep* Upkeep() const override { return history_->Upkeep(); }
  std::string MonitoringRetention() const override { return state_.GetRetention(); }
  l10n::Result<void> SetMonitoringRetention(const std::string& retention) override {
    return state_.SetRetention(retention);
  }
  std::string ActiveEnvironment() const override { return state_.ActiveEnvironment(); }
  std::vector<std::string> StandsChoice() const override { return state_.StandsChoice(); }
  l10n::Result<void> SetStandsChoice(const std::vector<std::string>& ids) override {
    return state_.SetStandsChoice(ids);
  }
  void SetActiveEnvironment(const std::string& id) { (void)state_.SetActiveEnvironment(id); }
  std::shared_ptr<chain::TokenStore> ChainTokens() const override { return tokens_; }

  std::filesystem::path Database() const { return folder_ / "workspace.db"; }

 private:
  std::filesystem::path folder_;
  std::atomic<bool> trusted_;
  // Mutable because the const accessors return non-const references to these stores.
  mutable vault::Monitors monitors_;
  mutable vault::Environments environments_;
  mutable vault::Collections collections_;
  mutable vault::CertSets cert_sets_;
  // Must stay above exchanges_ and history_: members are destroyed in reverse order, so both users
  // of the database go before it does.
  std::optional<sqlite::Database> db_;
  mutable std::optional<sqlite::ExchangeRepository> exchanges_;
  std::unique_ptr<MonitoringStore> history_;
  mutable MemoryMonitoringState state_{MonitoringStateValues{}};
  std::shared_ptr<chain::TokenStore> tokens_ = std::make_shared<chainrun::MemoryTokens>();
};

}  // namespace dravo::app::testing
