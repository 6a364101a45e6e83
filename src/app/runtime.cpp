/*
 * Builds the program's services in dependency order, routes calls from the proxy and the mock
 * servers to the open workspace session, and takes everything down again. Bootstrap loads what the
 * constructor needs and turns recoverable trouble into log warnings. The constructor hands the
 * services callbacks that look the session up when called, so a workspace switch needs no
 * rewiring. Swap changes the session in both places it is kept: session_, read under mu_, and
 * live_, read without it. Shutdown runs once, stops the sources of traffic before it detaches the
 * session, and closes the log last.
 */
#include "app/runtime.h"

#include <utility>

#include "app/breakpoints/breakpoint_rules.h"
#include "app/breakpoints/breakpoints.h"
#include "app/chaos/session_chaos.h"
#include "app/client/client_scenarios.h"
#include "app/hooks/cert_checks.h"
#include "app/hooks/chains.h"
#include "app/hooks/statistics.h"
#include "app/hooks/updates.h"
#include "app/mocks/session_mocks.h"
#include "app/mockservers/mock_servers.h"
#include "app/monitoring/monitoring.h"
#include "app/monitoring_session.h"
#include "app/proxy_controller.h"
#include "app/session.h"
#include "app/shared/errors.h"
#include "app/shared/events.h"
#include "app/shared/product.h"
#include "app/traffic/traffic_retention.h"
#include "config/recovered.h"
#include "mockserver/server.h"
#include "platform/keychain/keychain.h"
#include "platform/locale/locale.h"
#include "platform/logging/spawn.h"
#include "platform/storage/archive/import_apply.h"
#include "platform/storage/vault/temporaries.h"

namespace dravo::app {

using namespace std::chrono_literals;

namespace {

constexpr std::string_view kProductFolder = "Dravo";
// Each of the proxy and the mock servers gets this long to stop at shutdown.
constexpr auto kStopTimeout = 5s;
// Stream totals and messages are saved within this limit, then given up.
constexpr auto kStreamSaveTimeout = 5s;

}  // namespace

l10n::Result<std::unique_ptr<Runtime>> Runtime::Bootstrap(bool development, Subsystems subsystems) {
  auto layout = paths::Resolve(kProductFolder);
  if (!layout) return std::unexpected(layout.error());
  // Runs before the settings are loaded, since they may be among the data it moves. The log does
  // not exist yet, so the outcome is kept and reported further down.
  const paths::Migration migration = paths::MigrateLegacy(*layout);

  // Collected here because the logger can only be built once the settings have given its level.
  std::vector<l10n::Error> warnings;
  auto settings = config::Store::Load(layout->ConfigFile());
  // Relies on Load giving an error whenever it gives no store.
  if (!settings.store) return std::unexpected(*settings.error);
  if (settings.error) {
    // An error beside a usable store stops the start unless it is a RecoveredError, which only
    // becomes a warning.
    if (settings.error->Find<config::RecoveredError>() == nullptr) {
      return std::unexpected(*settings.error);
    }
    warnings.push_back(*settings.error);
  }

  // A failure to save the language does not stop the start; it is logged once the logger is there.
  auto [language, language_error] = StartLanguage(*settings.store, locale::Preferred);

  auto logger = logging::Logger::New(
      layout->logs, logging::ParseLevel(settings.store->Current().log_level), development);
  if (!logger) return std::unexpected(logger.error());
  // Exceptions that escape the program's detached coroutines go to its log.
  logging::SetEscapeLogger(*logger);

  auto recent = config::RecentStore::LoadRecent(layout->RecentWorkspacesFile());
  // The same rule as for the settings, but the log is open by now, so it is closed before
  // returning and a failure of that joins the reported error.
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
  // What saves cut short by a crash left: of the settings, of workspaces' machine-local state.
  if (int swept = vault::SweepStaleTemporariesIn(layout->data, base::Now()); swept > 0) {
    logger->Info("removed temporary files of unfinished writes", {{"count", swept}});
  }
  if (migration.moved) logger->Info("data moved from the previous app folder");
  if (migration.error) {
    logger->Warn("move data from the previous folder", {{"error", *migration.error}});
  }
  logger->Info("core started",
               {{"version", ProgramVersion()}, {"data", layout->data}, {"language", language}});

  auto runtime = std::make_unique<Runtime>(std::move(settings.store), std::move(recent.store),
                                           *logger, *layout, std::move(subsystems));
  // Done before the runtime is handed out, so no caller sees the machine store without its
  // keychain.
  runtime->machine_->KeepSecretsIn(std::make_shared<keychain::Keychain>(
      std::string(keychain::kChainTokensService), keychain::System()));
  return runtime;
}

// Members are initialized in the order the header declares them, so paths_ is ready when machine_
// reads it. The services follow in the body because their callbacks capture this; those callbacks
// run against whichever members exist at the time of the call.
Runtime::Runtime(std::unique_ptr<config::Store> settings,
                 std::unique_ptr<config::RecentStore> recent, logging::Logger logger,
                 paths::Layout layout, Subsystems subsystems)
    : events_(std::make_shared<base::EventHub>()),
      subsystems_(std::make_shared<const Subsystems>(std::move(subsystems))),
      paths_(std::move(layout)),
      config_(std::move(settings)),
      recent_(std::move(recent)),
      logger_(std::move(logger)),
      machine_(machine::Store::New(paths_.WorkspaceStates())),
      now_([] { return base::Now(); }) {
  // Comes before the mock servers, whose issuer and address callbacks go through proxy_.
  proxy_ = std::make_unique<ProxyController>(*this);
  // Inside this class the plain name Session means the method, which hides the type; the type is
  // written app::Session where it is needed.
  auto session = [this] { return Session(); };
  const Subsystems& made = *subsystems_;
  mock_servers_ = made.mock_servers({
      .logger = logger_,
      .events = events_,
      .session = session,
      .proxy_port = [this] { return config_->Current().proxy.port; },
      .chaos = [this](const mocks::ServerID& server, std::string_view method,
                      std::string_view path) { return MockServerChaos(server, method, path); },
      .issuer = [this] { return proxy_->Issuer(); },
      .network_addresses =
          [this] {
            std::vector<std::string> ips;
            for (auto& address : proxy_->NetworkAddresses()) ips.push_back(std::move(address.ip));
            return ips;
          },
  });
  breakpoints_ =
      made.breakpoints({.logger = logger_,
                        .events = events_,
                        .rules = [this]() -> l10n::Result<std::shared_ptr<BreakpointRules>> {
                          auto open = Session();
                          if (!open) return std::unexpected(open.error());
                          return (*open)->Breakpoints();
                        }});
  // Used twice, for monitoring and again for the certificate checks below, so it must not be moved
  // into the first call.
  MonitoringDeps deps{
      .logger = logger_,
      .now = [this] { return now_(); },
      .events = events_,
      .product = ThisProduct(),
      .workspace = [this]() -> l10n::Result<std::shared_ptr<MonitoringWorkspace>> {
        auto open = MonitoringSession();
        if (!open) return std::unexpected(open.error());
        return std::shared_ptr<MonitoringWorkspace>(*open);
      },
      .record_editor = [this](const base::Context&, std::string_view kind,
                              const std::vector<std::string>& ids, std::string_view editor,
                              base::Time at) -> l10n::Result<void> {
        auto open = MonitoringSession();
        // With no open workspace there is nothing to note the editor in, and that counts as
        // success, unlike the workspace callback above, which passes the error on.
        if (!open || !*open) return {};
        const app::MonitoringSession& core = **open;
        return archive::RecordEditor(
            archive::Importer(core.Root(), core.Monitors(), core.CertSets(), core.Collections(),
                              core.Environments()),
            kind, ids, editor, at);
      },
      // No outbound address policy is configured: checks reach every address, as requests do.
      .egress = nullptr,
      .resolver = {},
  };
  MonitoringRoom room = made.monitoring(deps);
  monitoring_ = std::move(room.room);
  // A plain pointer that owns nothing: monitoring_ keeps the object alive, so the two must be
  // replaced together.
  engine_ = room.engine;
  // The client callback reads client_ only when called. client_ is built just after this, so
  // chains must not ask for it during construction.
  chains_ = made.chains({.logger = logger_,
                         .events = events_,
                         .workspace = [this]() -> l10n::Result<std::shared_ptr<ChainWorkspace>> {
                           auto open = Session();
                           if (!open) return std::unexpected(open.error());
                           return std::shared_ptr<ChainWorkspace>(*open);
                         },
                         .client = [this]() -> ClientScenarios& { return *client_; }});
  client_ = std::make_unique<ClientScenarios>(
      ClientDeps{.logger = logger_,
                 .events = events_,
                 .workspace = [this]() -> l10n::Result<std::shared_ptr<ClientWorkspace>> {
                   auto open = Session();
                   if (!open) return std::unexpected(open.error());
                   return std::shared_ptr<ClientWorkspace>(*open);
                 },
                 .executor = requester::Executor("VarnholtDravo/" + std::string(ProgramVersion())),
                 .now = [this] { return now_(); },
                 // Document downloads name the platform beside the version.
                 .fetcher = fetch::Fetcher::New(UserAgent())});
  cert_checks_ =
      made.cert_checks({.monitoring = deps,
                        .stores_dir = paths_.cache / "trust-stores",
                        .workspace = [this]() -> l10n::Result<std::shared_ptr<CertCheckWorkspace>> {
                          auto open = MonitoringSession();
                          if (!open) return std::unexpected(open.error());
                          return std::shared_ptr<CertCheckWorkspace>(*open);
                        }});
  updates::Deps update_deps = UpdateDepsOf(*this);
  // Puts the updates on the shared hub, so their events reach the same listeners as those of the
  // other services.
  update_deps.events = events_;
  updates_ = made.updates({.deps = std::move(update_deps)});
  statistics_ = NewStatistics(*config_, logger_, StatisticsFromEnvironment(logger_));
}

// Close does nothing more if the shutdown has already run, and its error has nobody left to go to.
// Without the explicit reset, proxy_ would outlive the members declared after it, since members
// are destroyed in reverse order.
Runtime::~Runtime() {
  (void)Close();
  // The proxy's callbacks reach the members below it; it goes first.
  proxy_.reset();
}

l10n::Result<std::shared_ptr<Session>> Runtime::Session() const {
  // A shared lock lets many readers in at once and keeps out only Swap. The returned pointer is a
  // copy, so the session object outlives a switch for as long as the caller holds it.
  std::shared_lock lock(mu_);
  if (!session_) return std::unexpected(kNoWorkspace);
  return session_;
}

l10n::Result<std::shared_ptr<MonitoringSession>> Runtime::MonitoringSession() const {
  auto session = Session();
  if (!session) return std::unexpected(session.error());
  return (*session)->SharedCore();
}

l10n::Result<std::shared_ptr<SessionMocks>> Runtime::Mocks() const {
  auto session = Session();
  if (!session) return std::unexpected(session.error());
  // Shares ownership of the whole session while pointing at its mocks member, so the mocks cannot
  // be destroyed under the caller.
  return std::shared_ptr<SessionMocks>(*session, &(*session)->Mocks());
}

void Runtime::ApplyRetention() {
  if (auto session = Session()) (*session)->Traffic().ApplyRetention();
}

RetentionPolicy Runtime::TrafficRetentionPolicy() const {
  const auto traffic = config_->Current().traffic;
  // With 7 days and 512 MB this gives a maximum age of 168 hours and a limit of 536870912 bytes.
  return RetentionPolicy{.max_age = std::chrono::hours(24) * traffic.retention_days,
                         .max_bytes = traffic.max_storage_mb * 1024 * 1024};
}

void Runtime::Accept(traffic::Exchange exchange) {
  auto session = Session();
  if (!session) return;
  // The recorder can be null even with an open session; the exchange is then dropped, as it is
  // without a workspace.
  if (auto* monitor = (*session)->Traffic().Recorder()) monitor->Accept(std::move(exchange));
}

bool Runtime::WhenRoom(std::function<void()> ready) {
  auto session = Session();
  // True means go on: with nobody to record, there is no queue to wait for. The ready callback is
  // discarded here, so a caller must not count on it after a true answer.
  if (!session) return true;
  auto* monitor = (*session)->Traffic().Recorder();
  return monitor ? monitor->WhenRoom(std::move(ready)) : true;
}

void Runtime::AcceptStream(const traffic::ID& id, const traffic::Stream& stream) {
  auto session = Session();
  if (!session) return;
  auto* monitor = (*session)->Traffic().Recorder();
  if (!monitor) return;
  // A fresh context with its own limit, because the proxy passes none and a stuck save must not
  // hold its thread without end.
  auto ctx = base::Context::Background().WithTimeout(kStreamSaveTimeout);
  // Through the recorder: the exchange may still wait in its queue.
  if (auto saved = monitor->SaveStream(ctx, id, stream); !saved) {
    logger_.Warn("save connection summary", {{"error", saved.error()}});
    return;
  }
  // Published only after the save succeeded, so a listener is not told of totals that failed to be
  // stored.
  events_->Publish(StreamSaved{.exchange = id, .stream = stream});
}

void Runtime::AcceptMessages(const traffic::ID& id, const std::vector<traffic::Message>& messages) {
  auto session = Session();
  if (!session) return;
  auto ctx = base::Context::Background().WithTimeout(kStreamSaveTimeout);
  auto saved = (*session)->Traffic().SaveMessages(ctx, id, messages);
  if (!saved) {
    logger_.Warn("save connection messages", {{"error", saved.error()}});
    return;
  }
  // A save can succeed and still answer false; then no event goes out.
  if (*saved) events_->Publish(MessagesSaved{.exchange = id, .messages = messages});
}

bool Runtime::Intercepts(std::string_view host) {
  auto session = Session();
  // Without a session the answer is false, and the host is not looked at.
  return session && (*session)->Capture().Intercepts(host);
}

std::optional<proxy::Stub> Runtime::Respond(const proxy::StubRequest& request) {
  auto session = Session();
  if (!session) return std::nullopt;
  return (*session)->Mocks().Resolve(request);
}

bool Runtime::MayRespond() {
  auto session = Session();
  return session && (*session)->Mocks().MayResolve();
}

proxy::Holds Runtime::BreakpointStages(std::string_view method, std::string_view host,
                                       std::string_view path) {
  auto session = Session();
  if (!session) return {};
  return (*session)->Breakpoints()->Stages(method, host, path);
}

std::optional<proxy::ChaosPlan> Runtime::Chaos(std::string_view method, std::string_view host,
                                               std::string_view path) {
  // Takes the session from live_ rather than through Session(), so this path does not touch mu_.
  // The pointer keeps the session alive until the plan is made, even if a switch happens
  // meanwhile.
  auto session = live_.Load();
  if (!session) return std::nullopt;
  return session->Chaos().Plan(method, host, path);
}

std::optional<mockserver::Chaos> Runtime::MockServerChaos(const std::string& server,
                                                          std::string_view method,
                                                          std::string_view path) {
  auto session = live_.Load();
  if (!session) return std::nullopt;
  return session->Chaos().MockServerChaos(server, method, path);
}

// Asks the breakpoint controller directly, so the answer does not depend on a workspace being
// open.
bool Runtime::HoldsExchange(const traffic::ID& id) { return breakpoints_->Holds(id); }

std::int64_t Runtime::Skipped() const {
  auto session = Session();
  return session ? (*session)->Capture().Skipped() : 0;
}

std::int64_t Runtime::Dropped() const {
  auto session = Session();
  if (!session) return 0;
  auto* monitor = (*session)->Traffic().Recorder();
  return monitor ? monitor->Dropped() : 0;
}

l10n::Result<workspace::CaptureRules> Runtime::CaptureRules() const {
  auto session = Session();
  if (!session) return std::unexpected(session.error());
  return (*session)->Capture().Rules();
}

l10n::Result<workspace::CaptureRules> Runtime::SetCaptureRules(
    std::string_view mode, const std::vector<std::string>& hosts) {
  auto session = Session();
  if (!session) return std::unexpected(session.error());
  auto rules = (*session)->Capture().SetRules(mode, hosts);
  if (!rules) return std::unexpected(rules.error());
  // Logs the rules as the session returned them, not the arguments, and only the number of hosts,
  // not their names.
  logger_.Info("recording rules updated", {{"mode", rules->mode}, {"hosts", rules->hosts.size()}});
  return rules;
}

// Both copies change inside one exclusive section, so no reader under mu_ sees them differ. The
// previous session is returned rather than released here: dropping its last reference would run
// its destructor with the lock held. The caller closes it.
std::shared_ptr<Session> Runtime::Swap(std::shared_ptr<app::Session> next) {
  std::unique_lock lock(mu_);
  auto previous = std::move(session_);
  session_ = next;
  live_.Store(std::move(next));
  return previous;
}

l10n::Result<void> Runtime::Close() { return CloseContext(base::Context::Background()); }

l10n::Result<void> Runtime::CloseContext(const base::Context& ctx) {
  // Callers that arrive during the shutdown block here until it is done. After that close_err_ is
  // no longer written, so reading it needs no lock, and later calls get the same result.
  std::call_once(closing_, [&] { close_err_ = Shutdown(ctx); });
  if (close_err_) return std::unexpected(*close_err_);
  return {};
}

// An error in one step does not skip the rest: failures are collected and joined at the end.
// Services are tested for null before use.
std::optional<l10n::Error> Runtime::Shutdown(const base::Context&) {
  std::vector<l10n::Error> errors;
  if (updates_) updates_->Close();
  if (statistics_) statistics_->Close();
  // The stops keep to their own limits whatever becomes of the caller's context.
  if (proxy_) {
    // The proxy stops while the session is still attached, so exchanges that finish during the
    // stop can still reach the recorder.
    auto stopped = proxy_->Stop(base::Context::Background().WithTimeout(kStopTimeout));
    if (stopped.error) {
      errors.push_back(l10n::Error::Wrap(*stopped.error, "core.runtime.error.stop-proxy"));
    }
  }
  if (mock_servers_) {
    // Gets a new limit of its own, so a proxy that used up its 5 seconds leaves the mock servers
    // their full 5.
    auto stopped = mock_servers_->Shutdown(base::Context::Background().WithTimeout(kStopTimeout));
    if (!stopped) errors.push_back(stopped.error());
  }
  // These three work in the open workspace through their callbacks, so they stop before it is
  // detached.
  if (monitoring_) monitoring_->Stop();
  if (chains_) chains_->Stop();
  if (cert_checks_) cert_checks_->Stop();
  std::shared_ptr<app::Session> detached;
  {
    // Held for the swap only and released before Close, which may take a while. From the swap on,
    // Session() answers kNoWorkspace and the proxy callbacks find nothing to act on.
    std::lock_guard switching(switching_);
    detached = Swap(nullptr);
  }
  if (detached) {
    if (auto closed = detached->Close(); !closed) errors.push_back(closed.error());
  }
  // Last, because the steps above may still log. Its own failure can only be returned, not logged.
  if (auto closed = logger_.Close(); !closed) {
    errors.push_back(l10n::Error::Wrap(closed.error(), "core.runtime.error.close-log"));
  }
  return l10n::JoinAll(std::move(errors));
}

}  // namespace dravo::app
