#pragma once

// The storage core of one open workspace: its record, the folder lock, the workspace database
// with the stores over it, the body-file folder, the machine-local state and the file watcher.
// The session is built around it; monitoring and certificate checks are handed it alone.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "app/hooks/cert_checks.h"
#include "app/monitoring/monitoring.h"
#include "app/monitoring_state.h"
#include "app/subsystems.h"
#include "app/traffic/bodies.h"
#include "app/traffic/listeners.h"
#include "app/traffic/recorded_traffic.h"
#include "base/context.h"
#include "base/nudge.h"
#include "domain/apiclient/environment.h"
#include "domain/chain/tokens.h"
#include "domain/traffic/repository.h"
#include "domain/workspace/workspace.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"
#include "platform/storage/bodyfiles/store.h"
#include "platform/storage/vault/lock.h"
#include "platform/watch/watcher.h"

namespace dravo::sqlite {
class Database;
class ExchangeRepository;
}  // namespace dravo::sqlite
namespace dravo::certcheck {
class Snapshots;
}  // namespace dravo::certcheck
namespace dravo::vault {
class CertSets;
class Collections;
class Environments;
class Monitors;
}  // namespace dravo::vault

namespace dravo::app {

class Session;

class MonitoringSession : public RecordedTraffic,
                          public MonitoringWorkspace,
                          public CertCheckWorkspace {
 public:
  // A bare core around an exchange store (which may be null): file stores and in-memory state,
  // no lock, no database, no watcher.
  static std::shared_ptr<MonitoringSession> NewBare(
      std::shared_ptr<traffic::Repository> exchanges, workspace::Workspace record,
      std::shared_ptr<const Subsystems> subsystems = NullSubsystems());
  // Opens the workspace: checks the folder layout, takes the folder lock, opens the database.
  // `state` and `tokens` may be null (the in-memory ones stay).
  static l10n::Result<std::shared_ptr<MonitoringSession>> Open(
      const base::Context& ctx, const logging::Logger& logger, workspace::Workspace record,
      std::shared_ptr<MonitoringState> state, std::shared_ptr<chain::TokenStore> tokens,
      std::shared_ptr<const Subsystems> subsystems = NullSubsystems());

  MonitoringSession(const MonitoringSession&) = delete;
  MonitoringSession& operator=(const MonitoringSession&) = delete;
  ~MonitoringSession() override;

  workspace::Workspace Workspace() const override;
  bool Trusted() const override;
  l10n::Result<void> Trust();
  void AttachState(std::shared_ptr<MonitoringState> state,
                   std::shared_ptr<chain::TokenStore> tokens);
  std::shared_ptr<chain::TokenStore> ChainTokens() const override;
  std::string ActiveEnvironment() const override;
  const RecordedTraffic* Recorded() const override { return this; }
  uptime::ReportSource* Reports() const override;
  uptime::HistoryReads* History() const override;
  uptime::HistoryUpkeep* Upkeep() const override;
  std::vector<std::string> StandsChoice() const override;
  l10n::Result<void> SetStandsChoice(const std::vector<std::string>& ids) override;
  l10n::Result<void> SetActiveEnvironment(const std::string& id);
  Retention MonitoringRetention() const override;
  l10n::Result<void> SetMonitoringRetention(const Retention& retention) override;

  // The exchange store; null in a bare core made without one.
  const std::shared_ptr<traffic::Repository>& Exchanges() const override { return exchanges_; }
  // The same store with the database's own operations; null without a database.
  sqlite::ExchangeRepository* ExchangeStore() const { return store_; }
  sqlite::Database* Database() const { return database_.get(); }
  const bodyfiles::Store& Bodies() const override { return bodies_; }
  // The API client's environment files.
  vault::Environments& Environments() const override { return *environments_; }
  // The API client's saved requests and chains.
  vault::Collections& Collections() const override { return *collections_; }
  // Every environment with the values of its secret variables shown as the mask.
  l10n::Result<std::vector<apiclient::Environment>> ConcealedEnvironments(
      const base::Context& ctx) const;
  // The cleaned workspace folder that every store is rooted at.
  const std::filesystem::path& Root() const { return root_; }
  // The workspace's certificate set files.
  vault::CertSets& CertSets() const override;
  // The last report of each certificate set; null without a database.
  certcheck::Snapshots* CertRuns() const override { return cert_runs_.get(); }
  // The monitor files of "monitors/uptime", also the source of folder stands.
  vault::Monitors& Monitors() const override { return *monitors_; }
  traffic::Repository* CheckExchanges() const override { return exchanges_.get(); }
  // The monitoring history and response models; null without a database.
  uptime::Repository* Checks() const override;
  uptime::MonitorShapes* Shapes() const override;

  l10n::Result<std::unique_ptr<BodyStream>> OpenBody(const BodySource& source) const override {
    return app::OpenBody(bodies_, source);
  }

  void RepairCopies(const logging::Logger& logger);
  // Starts the file watcher; a failure is logged and the core goes on without one.
  void WatchFiles(const logging::Logger& logger, watch::Listener on_change);
  // Closes the file watcher; no report is delivered after it returns.
  void CloseWatcher();
  // Starts the pruner of monitoring history, once; it announces its pruning on `events`. It
  // runs until Close: the session's context neither cancels nor bounds it.
  void StartRetention(const logging::Logger& logger, std::shared_ptr<base::EventHub> events);

  // Releases everything once; later calls give the first result.
  l10n::Result<void> Close();

 private:
  friend class Session;
  friend class SessionCapture;
  MonitoringSession() = default;

  std::shared_ptr<const Subsystems> subsystems_;
  std::unique_ptr<sqlite::Database> database_;
  std::shared_ptr<traffic::Repository> exchanges_;
  sqlite::ExchangeRepository* store_ = nullptr;
  std::filesystem::path root_;
  std::unique_ptr<CoreStores> stores_;
  std::unique_ptr<vault::Monitors> monitors_;
  std::unique_ptr<MonitoringStore> checks_;
  std::unique_ptr<certcheck::Snapshots> cert_runs_;
  bodyfiles::Store bodies_{std::filesystem::path()};
  std::unique_ptr<vault::Environments> environments_;
  std::unique_ptr<vault::Collections> collections_;

  mutable std::shared_mutex space_mu_;
  workspace::Workspace space_;
  std::shared_ptr<MonitoringState> state_;
  std::shared_ptr<chain::TokenStore> tokens_;

  vault::WorkspaceLock lock_;
  std::mutex watcher_mu_;
  std::unique_ptr<watch::Watcher> watcher_;
  std::mutex retention_mu_;
  std::function<void()> stop_retention_;
  // A change of retention wakes the pruner; changes during a pass give one more pass.
  base::Nudge retention_changed_;

  std::once_flag closing_;
  std::optional<l10n::Error> closed_;
};

// Takes the workspace folder lock. A lock held elsewhere and a symbolic link in place of a
// service entry are errors; any other failure is logged and gives no lock, so the workspace
// opens without one.
l10n::Result<vault::WorkspaceLock> LockWorkspaceFolder(std::string_view directory,
                                                       const logging::Logger& logger);

}  // namespace dravo::app
