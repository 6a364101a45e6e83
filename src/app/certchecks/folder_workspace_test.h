#pragma once

// A workspace for certificate checks over a real folder: its set files and its database.

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "app/certchecks/fake_roots_test.h"
#include "app/hooks/cert_checks.h"
#include "platform/storage/sqlite/cert_check_runs.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/vault/cert_sets.h"

namespace dravo::app {

// A workspace folder with its set files and its database.
class FolderWorkspace final : public CertCheckWorkspace {
 public:
  explicit FolderWorkspace(std::filesystem::path folder)
      : folder_(std::move(folder)), sets_(folder_) {
    std::filesystem::create_directories(folder_);
    auto db = sqlite::Database::Open(base::Context::Background(),
                                     sqlite::DefaultOptions(Database().string()));
    if (!db) throw std::runtime_error(db.error().Message());
    db_.emplace(std::move(*db));
    runs_.emplace(*db_);
  }
  workspace::Workspace Workspace() const override {
    return TestRecord("w-1", "Space", folder_.string());
  }
  bool Trusted() const override { return true; }
  vault::CertSets& CertSets() const override { return sets_; }
  certcheck::Snapshots* CertRuns() const override { return &*runs_; }
  std::filesystem::path Database() const { return folder_ / "workspace.db"; }

 private:
  std::filesystem::path folder_;
  mutable vault::CertSets sets_;
  std::optional<sqlite::Database> db_;
  mutable std::optional<sqlite::CertCheckRepository> runs_;
};

}  // namespace dravo::app
