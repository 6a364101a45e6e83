#include "app/monitoring_session.h"

#include <utility>

#include "app/hooks/core_stores.h"
#include "app/monitoring/checks/history_pruner.h"
#include "app/monitoring/checks/monitoring_store.h"
#include "base/strings.h"
#include "domain/certcheck/snapshot.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_repository.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/layout.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::app {

using namespace std::chrono_literals;

l10n::Result<vault::WorkspaceLock> LockWorkspaceFolder(std::string_view directory,
                                                       const logging::Logger& logger) {
  auto lock = vault::LockWorkspace(directory);
  if (lock) return std::move(*lock);
  if (lock.error().Is(vault::kOpenElsewhere) || lock.error().Is(vault::kSymlinkWhereService)) {
    return std::unexpected(lock.error());
  }
  logger.Warn("workspace folder lock unavailable",
              {{"directory", std::string(directory)}, {"error", lock.error()}});
  return vault::WorkspaceLock();
}

std::shared_ptr<MonitoringSession> MonitoringSession::NewBare(
    std::shared_ptr<traffic::Repository> exchanges, workspace::Workspace record,
    std::shared_ptr<const Subsystems> subsystems) {
  std::shared_ptr<MonitoringSession> core(new MonitoringSession());
  core->subsystems_ = std::move(subsystems);
  vault::Layout layout(record.directory);
  core->root_ = layout.Root();
  core->stores_ = core->subsystems_->core_stores(core->root_);
  core->monitors_ = std::make_unique<vault::Monitors>(layout.Uptime());
  core->bodies_ = bodyfiles::Store(layout.Bodies());
  core->environments_ = std::make_unique<vault::Environments>(layout.Environments());
  core->collections_ = std::make_unique<vault::Collections>(layout.Collections());
  core->state_ = std::make_shared<MemoryMonitoringState>(
      MonitoringStateValues{.trusted = record.trusted,
                            .active_environment = {},
                            .retention = Retention(kDefaultRetention)});
  core->tokens_ = core->subsystems_->memory_tokens();
  core->exchanges_ = std::move(exchanges);
  core->space_ = std::move(record);
  return core;
}

l10n::Result<std::shared_ptr<MonitoringSession>> MonitoringSession::Open(
    const base::Context& ctx, const logging::Logger& logger, workspace::Workspace record,
    std::shared_ptr<MonitoringState> state, std::shared_ptr<chain::TokenStore> tokens,
    std::shared_ptr<const Subsystems> subsystems) {
  if (auto checked = vault::CheckLayout(record.directory); !checked) {
    return std::unexpected(checked.error());
  }
  auto lock = LockWorkspaceFolder(record.directory, logger);
  if (!lock) return std::unexpected(lock.error());

  vault::Layout layout(record.directory);
  auto db = sqlite::Database::Open(ctx, sqlite::DefaultOptions(layout.Database().string()));
  if (!db) {
    lock->Release();
    return std::unexpected(
        l10n::Error::Wrap(db.error(), "core.session.error.open-database", {{"name", record.name}}));
  }
  auto database = std::make_unique<sqlite::Database>(std::move(*db));
  auto store = std::make_shared<sqlite::ExchangeRepository>(*database);
  sqlite::ExchangeRepository* typed = store.get();

  auto core = NewBare(std::move(store), std::move(record), std::move(subsystems));
  typed->UseBodyFiles(core->bodies_);
  typed->OnUnreadableMark([logger](const traffic::ID& id, const l10n::Error& error) {
    logger.Warn("read contract mark of exchange", {{"exchange", id.String()}, {"error", error}});
  });
  core->database_ = std::move(database);
  core->store_ = typed;
  core->lock_ = std::move(*lock);
  core->AttachState(std::move(state), std::move(tokens));
  core->checks_ = core->subsystems_->monitoring_store(*core->database_);
  core->cert_runs_ = core->subsystems_->cert_runs(*core->database_);
  core->RepairCopies(logger);
  return core;
}

MonitoringSession::~MonitoringSession() { (void)Close(); }

uptime::Repository* MonitoringSession::Checks() const {
  return checks_ ? checks_->Checks() : nullptr;
}

uptime::MonitorShapes* MonitoringSession::Shapes() const {
  return checks_ ? checks_->Shapes() : nullptr;
}

uptime::ReportSource* MonitoringSession::Reports() const {
  return checks_ ? checks_->Reports() : nullptr;
}

uptime::HistoryReads* MonitoringSession::History() const {
  return checks_ ? checks_->History() : nullptr;
}

uptime::HistoryUpkeep* MonitoringSession::Upkeep() const {
  return checks_ ? checks_->Upkeep() : nullptr;
}

workspace::Workspace MonitoringSession::Workspace() const {
  std::shared_lock lock(space_mu_);
  return space_;
}

bool MonitoringSession::Trusted() const {
  std::shared_lock lock(space_mu_);
  return space_.trusted;
}

l10n::Result<void> MonitoringSession::Trust() {
  std::shared_ptr<MonitoringState> state;
  {
    std::shared_lock lock(space_mu_);
    state = state_;
  }
  if (auto trusted = state->Trust(); !trusted) return trusted;
  {
    std::unique_lock lock(space_mu_);
    space_.trusted = true;
  }
  monitors_->MarkStale();  // the next scan gives copies their own identifiers in their files
  return {};
}

void MonitoringSession::AttachState(std::shared_ptr<MonitoringState> state,
                                    std::shared_ptr<chain::TokenStore> tokens) {
  std::unique_lock lock(space_mu_);
  if (state) {
    space_.trusted = state->Trusted();
    state_ = std::move(state);
  }
  if (tokens) tokens_ = std::move(tokens);
}

std::shared_ptr<chain::TokenStore> MonitoringSession::ChainTokens() const {
  std::shared_lock lock(space_mu_);
  return tokens_;
}

std::string MonitoringSession::ActiveEnvironment() const {
  std::shared_lock lock(space_mu_);
  return state_->ActiveEnvironment();
}

l10n::Result<void> MonitoringSession::SetActiveEnvironment(const std::string& id) {
  std::shared_lock lock(space_mu_);
  return state_->SetActiveEnvironment(id);
}

std::vector<std::string> MonitoringSession::StandsChoice() const {
  std::shared_lock lock(space_mu_);
  return state_->StandsChoice();
}

l10n::Result<void> MonitoringSession::SetStandsChoice(const std::vector<std::string>& ids) {
  std::shared_lock lock(space_mu_);
  return state_->SetStandsChoice(ids);
}

Retention MonitoringSession::MonitoringRetention() const {
  std::shared_lock lock(space_mu_);
  return state_->GetRetention();
}

l10n::Result<void> MonitoringSession::SetMonitoringRetention(const Retention& retention) {
  {
    std::shared_lock lock(space_mu_);
    if (auto set = state_->SetRetention(retention); !set) return set;
  }
  retention_changed_.Notify();
  return {};
}

vault::CertSets& MonitoringSession::CertSets() const { return stores_->CertSets(); }

void MonitoringSession::RepairCopies(const logging::Logger& logger) {
  auto trusted = [this] { return Trusted(); };
  auto report = [logger](const std::filesystem::path& path, const l10n::Error& error) {
    logger.Warn("write new copy identifier", {{"path", path}, {"error", error}});
  };
  stores_->RepairCopies(trusted, report);
  monitors_->RepairCopiesWhen(trusted, report);
  collections_->RepairCopiesWhen(trusted, report);
  environments_->RepairCopiesWhen(trusted, report);
}

void MonitoringSession::WatchFiles(const logging::Logger& logger, watch::Listener on_change) {
  auto watcher = watch::Watcher::Start(Workspace().directory, watch::Timing{250ms, 1s}, 20ms,
                                       logger, std::move(on_change));
  if (!watcher) {
    logger.Warn("workspace file watching unavailable", {{"error", watcher.error()}});
    return;
  }
  std::lock_guard lock(watcher_mu_);
  watcher_ = std::move(*watcher);
}

void MonitoringSession::CloseWatcher() {
  std::unique_ptr<watch::Watcher> watcher;
  {
    std::lock_guard lock(watcher_mu_);
    watcher = std::move(watcher_);
  }
  if (watcher) (void)watcher->Close();
}

void MonitoringSession::StartRetention(const logging::Logger& logger,
                                       std::shared_ptr<base::EventHub> events) {
  auto stop =
      subsystems_->monitoring_retention({.workspace = *this,
                                         .retention = [this] { return MonitoringRetention(); },
                                         .retention_changed = retention_changed_,
                                         .events = std::move(events),
                                         .logger = logger});
  std::lock_guard lock(retention_mu_);
  stop_retention_ = std::move(stop);
}

l10n::Result<void> MonitoringSession::Close() {
  std::call_once(closing_, [this] {
    CloseWatcher();
    std::function<void()> stop;
    {
      std::lock_guard lock(retention_mu_);
      stop = std::move(stop_retention_);
      stop_retention_ = nullptr;
    }
    if (stop) stop();
    if (database_) {
      if (checks_) (void)checks_->Close();
      if (auto closed = database_->Close(); !closed) {
        closed_ = l10n::Error::Wrap(closed.error(), "core.session.error.close-database");
      }
    }
    // The lock goes last, after the database, on the failure path too.
    lock_.Release();
  });
  if (closed_) return std::unexpected(*closed_);
  return {};
}

l10n::Result<std::vector<apiclient::Environment>> MonitoringSession::ConcealedEnvironments(
    const base::Context& ctx) const {
  auto environments = environments_->List(ctx);
  if (!environments) return environments;
  for (auto& environment : *environments)
    environment = apiclient::Concealed(std::move(environment));
  return environments;
}

}  // namespace dravo::app
