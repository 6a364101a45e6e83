#include "app/runtime.h"

#include <utility>

#include "app/errors.h"
#include "app/monitoring_session.h"
#include "app/product.h"
#include "app/proxy_controller.h"
#include "app/session.h"
#include "config/recovered.h"
#include "platform/keychain/keychain.h"
#include "platform/locale/locale.h"
#include "platform/logging/spawn.h"

namespace dravo::app {

using namespace std::chrono_literals;

namespace {

constexpr std::string_view kProductFolder = "Dravo";
// Each of the proxy and the mock servers gets this long to stop at shutdown.
constexpr auto kStopTimeout = 5s;
// Stream totals and messages are saved within this limit, then given up.
constexpr auto kStreamSaveTimeout = 5s;

}  // namespace

l10n::Result<std::unique_ptr<Runtime>> Runtime::Bootstrap(bool development) {
  auto layout = paths::Resolve(kProductFolder);
  if (!layout) return std::unexpected(layout.error());
  const paths::Migration migration = paths::MigrateLegacy(*layout);

  std::vector<l10n::Error> warnings;
  auto settings = config::Store::Load(layout->ConfigFile());
  if (!settings.store) return std::unexpected(*settings.error);
  if (settings.error) {
    if (settings.error->Find<config::RecoveredError>() == nullptr) {
      return std::unexpected(*settings.error);
    }
    warnings.push_back(*settings.error);
  }

  auto [language, language_error] = StartLanguage(*settings.store, locale::Preferred);

  auto logger = logging::Logger::New(
      layout->logs, logging::ParseLevel(settings.store->Current().log_level), development);
  if (!logger) return std::unexpected(logger.error());
  // Exceptions that escape the program's detached coroutines go to its log.
  logging::SetEscapeLogger(*logger);

  auto recent = config::RecentStore::LoadRecent(layout->RecentWorkspacesFile());
  if (!recent.store || (recent.error && recent.error->Find<config::RecoveredError>() == nullptr)) {
    std::vector<l10n::Error> errors{*recent.error};
    if (auto closed = logger->Close(); !closed) errors.push_back(closed.error());
    return std::unexpected(*l10n::JoinAll(std::move(errors)));
  }
  if (recent.error) warnings.push_back(*recent.error);

  for (const auto& warning : warnings) logger->Warn("settings restored", {{"error", warning}});
  if (language_error) {
    logger->Warn("interface language is not saved", {{"error", *language_error}});
  }
  if (migration.moved) logger->Info("data moved from the previous app folder");
  if (migration.error) {
    logger->Warn("move data from the previous folder", {{"error", *migration.error}});
  }
  logger->Info("core started",
               {{"version", kVersion}, {"data", layout->data}, {"language", language}});

  auto runtime = std::make_unique<Runtime>(std::move(settings.store), std::move(recent.store),
                                           *logger, *layout);
  runtime->machine_->KeepSecretsIn(std::make_shared<keychain::Keychain>(
      std::string(keychain::kChainTokensService), keychain::System()));
  return runtime;
}

Runtime::Runtime(std::unique_ptr<config::Store> settings,
                 std::unique_ptr<config::RecentStore> recent, logging::Logger logger,
                 paths::Layout layout)
    : paths_(std::move(layout)),
      config_(std::move(settings)),
      recent_(std::move(recent)),
      logger_(std::move(logger)),
      machine_(machine::Store::New(paths_.WorkspaceStates())),
      now_([] { return base::Now(); }) {
  proxy_ = std::make_unique<ProxyController>(*this);
  mock_servers_ = NewMockServers(*this);
  breakpoints_ = NewBreakpointController(*this);
  MonitoringDeps deps{
      .session = [this] { return MonitoringSession(); },
      .logger = logger_,
      .now = [this] { return now_(); },
      .on_files_changed = [this](FilesListener listener) { OnFilesChanged(std::move(listener)); },
      .product = ThisProduct(),
  };
  monitoring_ = NewMonitoring(deps);
  chains_ = NewChainScenarios(*this);
  cert_checks_ = NewCertChecks({.monitoring = deps, .stores_dir = paths_.cache / "trust-stores"});
  updates_ = NewUpdates(*this);
  statistics_ = NewStatistics(*config_, logger_, StatisticsFromEnvironment(logger_));
}

Runtime::~Runtime() {
  (void)Close();
  // The proxy's callbacks reach the members below it; it goes first.
  proxy_.reset();
}

l10n::Result<std::shared_ptr<Session>> Runtime::Session() const {
  std::shared_lock lock(mu_);
  if (!session_) return std::unexpected(kNoWorkspace);
  return session_;
}

l10n::Result<std::shared_ptr<MonitoringSession>> Runtime::MonitoringSession() const {
  auto session = Session();
  if (!session) return std::unexpected(session.error());
  return (*session)->SharedCore();
}

void Runtime::Subscribe(BatchListener listener) { Register(listeners_, std::move(listener)); }
void Runtime::OnMessages(MessageListener listener) { Register(messages_, std::move(listener)); }
void Runtime::OnFilesChanged(FilesListener listener) { Register(files_, std::move(listener)); }
void Runtime::OnContractsChanged(ContractListener listener) {
  Register(contracts_, std::move(listener));
}
void Runtime::OnContractCheck(ContractCheckListener listener) {
  Register(checks_, std::move(listener));
}
void Runtime::OnTrafficPruned(PruneListener listener) { Register(pruned_, std::move(listener)); }
void Runtime::OnHistoryMasked(HistoryMaskedListener listener) {
  Register(masked_, std::move(listener));
}
void Runtime::OnChaosChanged(ChaosListener listener) {
  Register(chaos_listeners_, std::move(listener));
}
void Runtime::OnMockServerChaosChanged(std::function<void()> listener) {
  Register(server_chaos_, std::move(listener));
}
void Runtime::OnChaosRunsChanged(std::function<void()> listener) {
  Register(chaos_runs_, std::move(listener));
}

void Runtime::DispatchBatch(const std::vector<traffic::Record>& records) {
  Dispatch(listeners_, records);
}
void Runtime::NotifyMessages(const traffic::ID& id, const std::vector<traffic::Message>& messages) {
  Dispatch(messages_, id, messages);
}
void Runtime::DispatchFiles(const std::string& workspace, const watch::Change& change) {
  Dispatch(files_, workspace, change);
}
void Runtime::DispatchContracts(const std::string& workspace, const ContractChange& change) {
  Dispatch(contracts_, workspace, change);
}
void Runtime::DispatchContractCheck(const std::string& workspace, const ContractCheck& check) {
  Dispatch(checks_, workspace, check);
}
void Runtime::DispatchPruned(const std::string& workspace, const traffic::Pruned& pruned) {
  Dispatch(pruned_, workspace, pruned);
}
void Runtime::DispatchHistoryMasked(const std::string& workspace,
                                    const std::vector<traffic::ID>& ids) {
  Dispatch(masked_, workspace, ids);
}
void Runtime::DispatchChaos(const ChaosState& state) { Dispatch(chaos_listeners_, state); }
void Runtime::DispatchMockServerChaos() { Dispatch(server_chaos_); }
void Runtime::DispatchChaosRuns() { Dispatch(chaos_runs_); }

void Runtime::ApplyRetention() {
  if (auto session = Session()) (*session)->ApplyRetention();
}

RetentionPolicy Runtime::TrafficRetentionPolicy() const {
  const auto traffic = config_->Current().traffic;
  return RetentionPolicy{.max_age = std::chrono::hours(24) * traffic.retention_days,
                         .max_bytes = traffic.max_storage_mb * 1024 * 1024};
}

void Runtime::Accept(traffic::Exchange exchange) {
  auto session = Session();
  if (!session) return;
  if (auto* monitor = (*session)->Monitor()) monitor->Accept(std::move(exchange));
}

bool Runtime::WhenRoom(std::function<void()> ready) {
  auto session = Session();
  if (!session) return true;
  auto* monitor = (*session)->Monitor();
  return monitor ? monitor->WhenRoom(std::move(ready)) : true;
}

void Runtime::AcceptStream(const traffic::ID& id, const traffic::Stream& stream) {
  auto session = Session();
  if (!session) return;
  auto* monitor = (*session)->Monitor();
  if (!monitor) return;
  auto ctx = base::Context::Background().WithTimeout(kStreamSaveTimeout);
  // Through the recorder: the exchange may still wait in its queue.
  if (auto saved = monitor->SaveStream(ctx, id, stream); !saved) {
    logger_.Warn("save connection summary", {{"error", saved.error()}});
  }
}

void Runtime::AcceptMessages(const traffic::ID& id, const std::vector<traffic::Message>& messages) {
  auto session = Session();
  if (!session) return;
  auto ctx = base::Context::Background().WithTimeout(kStreamSaveTimeout);
  auto saved = (*session)->SaveMessages(ctx, id, messages);
  if (!saved) {
    logger_.Warn("save connection messages", {{"error", saved.error()}});
    return;
  }
  if (*saved) NotifyMessages(id, messages);
}

bool Runtime::Intercepts(std::string_view host) {
  auto session = Session();
  return session && (*session)->Intercepts(host);
}

std::optional<proxy::Stub> Runtime::Respond(const proxy::StubRequest& request) {
  auto session = Session();
  if (!session) return std::nullopt;
  return (*session)->ResolveStub(request);
}

proxy::Holds Runtime::BreakpointStages(std::string_view method, std::string_view host,
                                       std::string_view path) {
  auto session = Session();
  if (!session) return {};
  return (*session)->BreakpointStages(method, host, path);
}

std::optional<proxy::ChaosPlan> Runtime::Chaos(std::string_view method, std::string_view host,
                                               std::string_view path) {
  auto session = live_.load();
  if (!session) return std::nullopt;
  return session->ChaosPlan(method, host, path);
}

bool Runtime::HoldsExchange(const traffic::ID& id) { return breakpoints_->Holds(id); }

std::int64_t Runtime::Skipped() const {
  auto session = Session();
  return session ? (*session)->Skipped() : 0;
}

std::int64_t Runtime::Dropped() const {
  auto session = Session();
  if (!session) return 0;
  auto* monitor = (*session)->Monitor();
  return monitor ? monitor->Dropped() : 0;
}

l10n::Result<workspace::CaptureRules> Runtime::CaptureRules() const {
  auto session = Session();
  if (!session) return std::unexpected(session.error());
  return (*session)->CaptureRules();
}

l10n::Result<workspace::CaptureRules> Runtime::SetCaptureRules(
    std::string_view mode, const std::vector<std::string>& hosts) {
  auto session = Session();
  if (!session) return std::unexpected(session.error());
  auto rules = (*session)->SetCaptureRules(mode, hosts);
  if (!rules) return std::unexpected(rules.error());
  logger_.Info("recording rules updated", {{"mode", rules->mode}, {"hosts", rules->hosts.size()}});
  return rules;
}

std::shared_ptr<Session> Runtime::Swap(std::shared_ptr<app::Session> next) {
  std::unique_lock lock(mu_);
  auto previous = std::move(session_);
  session_ = next;
  live_.store(std::move(next));
  return previous;
}

l10n::Result<void> Runtime::Close() { return CloseContext(base::Context::Background()); }

l10n::Result<void> Runtime::CloseContext(const base::Context& ctx) {
  std::call_once(closing_, [&] { close_err_ = Shutdown(ctx); });
  if (close_err_) return std::unexpected(*close_err_);
  return {};
}

std::optional<l10n::Error> Runtime::Shutdown(const base::Context&) {
  std::vector<l10n::Error> errors;
  if (updates_) updates_->Close();
  if (statistics_) statistics_->Close();
  // The stops keep to their own limits whatever becomes of the caller's context.
  if (proxy_) {
    auto stopped = proxy_->Stop(base::Context::Background().WithTimeout(kStopTimeout));
    if (stopped.error) {
      errors.push_back(l10n::Error::Wrap(*stopped.error, "core.runtime.error.stop-proxy"));
    }
  }
  if (mock_servers_) {
    auto stopped = mock_servers_->Shutdown(base::Context::Background().WithTimeout(kStopTimeout));
    if (!stopped) errors.push_back(stopped.error());
  }
  if (monitoring_) monitoring_->Stop();
  if (chains_) chains_->Stop();
  if (cert_checks_) cert_checks_->Stop();
  std::shared_ptr<app::Session> detached;
  {
    std::lock_guard switching(switching_);
    detached = Swap(nullptr);
  }
  if (detached) {
    if (auto closed = detached->Close(); !closed) errors.push_back(closed.error());
  }
  if (auto closed = logger_.Close(); !closed) {
    errors.push_back(l10n::Error::Wrap(closed.error(), "core.runtime.error.close-log"));
  }
  return l10n::JoinAll(std::move(errors));
}

}  // namespace dravo::app
