#include "desktop/run/run.h"

#include <fmt/core.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/breakpoint_service.h"
#include "api/cases_service.h"
#include "api/cert_check_service.h"
#include "api/chain_service.h"
#include "api/chaos_service.h"
#include "api/client_service.h"
#include "api/contract_service.h"
#include "api/language_service.h"
#include "api/marshal_error.h"
#include "api/methods.h"
#include "api/mock_server_service.h"
#include "api/mocks_service.h"
#include "api/monitoring/engine_monitor_links.h"
#include "api/monitoring/monitoring_service.h"
#include "api/notes_service.h"
#include "api/proxy_service.h"
#include "api/sessions.h"
#include "api/settings_service.h"
#include "api/statistics_service.h"
#include "api/system_service.h"
#include "api/traffic_service.h"
#include "api/update_service.h"
#include "api/workspace_service.h"
#include "app/breakpoints/breakpoints.h"
#include "app/certchecks/service.h"
#include "app/chains/chain_scenarios.h"
#include "app/chaos/new_session_chaos.h"
#include "app/client/history_mask.h"
#include "app/command.h"
#include "app/contracts/contract_analyzer.h"
#include "app/contracts/contract_history.h"
#include "app/contracts/contract_model_refresh.h"
#include "app/crashes.h"
#include "app/mocks/new_session_mocks.h"
#include "app/mockservers/new_mock_servers.h"
#include "app/monitoring/checks/history_pruner.h"
#include "app/monitoring/checks/monitoring_store.h"
#include "app/monitoring/monitoring_engine.h"
#include "app/runtime.h"
#include "app/subsystems.h"
#include "base/json.h"
#include "base/scope_guard.h"
#include "desktop/bridge/binding.h"
#include "desktop/bridge/bridge.h"
#include "desktop/run/guarded.h"
#include "desktop/shell/app_menu.h"
#include "desktop/shell/sandbox.h"
#include "desktop/shell/system_notifier.h"
#include "desktop/shell/window_adapters.h"
#include "desktop/window/window_shell.h"
#include "l10n/lang.h"
#include "platform/instance/instance.h"
#include "platform/notify/notify.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "platform/safefs/safefs.h"

namespace dravo::desktop {

namespace {

constexpr std::string_view kProduct = "Dravo";
constexpr std::string_view kTitle = "Varnholt Dravo";

// Takes the wake-up of a second start to the main window. The wake-up arrives on a thread of the
// single-instance listener; it only queues work onto the interface thread, and does nothing until
// the window loop runs or after it ended.
class WakeTarget {
 public:
  void Wake() {
    std::lock_guard lock(mu_);
    if (app_ == nullptr) return;
    Application* app = app_;
    app->Post([app] {
      if (Window* window = app->MainWindow()) window->Present();
    });
  }
  void Running(Application* app) {
    std::lock_guard lock(mu_);
    app_ = app;
  }
  void Ended() { Running(nullptr); }

 private:
  std::mutex mu_;
  Application* app_ = nullptr;
};

// How long the end of the program waits for the handlers of cancelled calls.
constexpr auto kCallsGrace = std::chrono::seconds(2);

// The bridge, reachable from the broadcaster on any thread until it stops. Stopping waits for
// emits in progress, then up to `grace` for the calls the bridge still runs; later emits are
// dropped.
class BridgeCell {
 public:
  void Set(std::unique_ptr<bridge::Bridge> bridge) {
    std::unique_lock lock(mu_);
    bridge_ = std::move(bridge);
  }
  void Emit(std::string_view name, const std::vector<std::string>& data) {
    std::shared_lock lock(mu_);
    if (bridge_) bridge_->Emit(name, data);
  }
  // Whether a page is listening: without one, events need not be encoded at all.
  bool Connected() {
    std::shared_lock lock(mu_);
    return bridge_ && bridge_->Connected();
  }
  // False when a handler deaf to its cancellation still runs: the bridge is then left to the
  // end of the process, which must not destroy what the handler uses.
  bool Stop(std::chrono::milliseconds grace) {
    std::unique_ptr<bridge::Bridge> stopping;
    {
      std::unique_lock lock(mu_);
      stopping = std::move(bridge_);
    }
    if (!stopping || stopping->Settle(grace)) return true;
    (void)stopping.release();
    return false;
  }

 private:
  std::shared_mutex mu_;
  std::unique_ptr<bridge::Bridge> bridge_;
};

// Where a rebuilt or refreshed menu goes: queued onto the interface thread of the window shell
// while it has a menu; dropped before and after.
class MenuTarget {
 public:
  void Install(std::vector<MenuItem> menu) {
    std::lock_guard lock(mu_);
    if (app_ == nullptr) return;
    Application* app = app_;
    auto shared = std::make_shared<std::vector<MenuItem>>(std::move(menu));
    app->Post([app, shared] { app->SetMenu(std::move(*shared)); });
  }
  void Attach(Application* app) {
    std::lock_guard lock(mu_);
    app_ = app;
  }

 private:
  std::mutex mu_;
  Application* app_ = nullptr;
};

// The front-end services, in binding order, with what each is built from:
//   1 SystemService (runtime, shell)
//   2 SettingsService (runtime, broadcaster)
//   3 LanguageService (runtime, broadcaster, menu rebuild)
//   4 WorkspaceService (runtime, broadcaster, shell, menu refresh)
//   5 ProxyService (runtime, broadcaster)
//   6 TrafficService (sessions, file saver, monitor links, clock)
//   7 ContractService (sessions, file saver, clock)
//   8 ClientService (runtime, shell, broadcaster)
//   9 NotesService (sessions)
//  10 MocksService (runtime, shell)
//  11 CasesService (runtime, broadcaster, shell)
//  12 ChaosService (runtime, broadcaster)
//  13 MockServerService (runtime, broadcaster, shell)
//  14 BreakpointService (runtime, broadcaster)
//  15 UpdateService (runtime, broadcaster)
//  16 MonitoringService (monitoring, broadcaster, file saver; shell as file opener)
//  17 ChainService (runtime, broadcaster)
//  18 CertCheckService (certificate checks, broadcaster, file saver)
//  19 StatisticsService (runtime)
struct Services {
  std::unique_ptr<api::SystemService> system;
  std::unique_ptr<api::SettingsService> settings;
  std::unique_ptr<api::LanguageService> language;
  std::unique_ptr<api::WorkspaceService> workspace;
  std::unique_ptr<api::ProxyService> proxy;
  std::unique_ptr<api::RuntimeSessions> sessions;
  std::unique_ptr<api::EngineMonitorLinks> monitor_links;  // none with a stand-in engine
  std::unique_ptr<api::TrafficService> traffic;
  std::unique_ptr<api::ClientService> client;
  std::unique_ptr<api::ContractService> contracts;
  std::unique_ptr<api::NotesService> notes;
  std::unique_ptr<api::MocksService> mocks;
  std::unique_ptr<api::CasesService> cases;
  std::unique_ptr<api::ChaosService> chaos;
  std::unique_ptr<api::MockServerService> mock_servers;
  std::unique_ptr<api::BreakpointService> breakpoints;
  std::unique_ptr<api::UpdateService> updates;
  std::unique_ptr<api::MonitoringService> monitoring;  // none with a stand-in engine
  std::unique_ptr<api::ChainService> chains;
  std::unique_ptr<api::CertCheckService> cert_checks;
  std::unique_ptr<api::StatisticsService> statistics;

  void Build(app::Runtime& runtime, api::Broadcaster& broadcaster, api::FileSaver& saver,
             api::Shell& shell, AppMenu& menu) {
    workspace = std::make_unique<api::WorkspaceService>(runtime, broadcaster, shell,
                                                        [&menu] { menu.Refresh(); });
    language =
        std::make_unique<api::LanguageService>(runtime, broadcaster, [&menu] { menu.Rebuild(); });
    system = std::make_unique<api::SystemService>(runtime, shell);
    settings = std::make_unique<api::SettingsService>(runtime, broadcaster);
    proxy = std::make_unique<api::ProxyService>(runtime, broadcaster);
    sessions = std::make_unique<api::RuntimeSessions>(runtime);
    // Monitor links come from the monitoring engine; the system clock.
    auto* engine = runtime.MonitoringEngine();
    if (engine != nullptr) monitor_links = std::make_unique<api::EngineMonitorLinks>(*engine);
    api::TrafficService::Deps traffic_deps;
    traffic_deps.sessions = sessions.get();
    traffic_deps.saver = &saver;
    traffic_deps.monitors = monitor_links.get();
    traffic = std::make_unique<api::TrafficService>(std::move(traffic_deps));
    client = std::make_unique<api::ClientService>(runtime, shell, broadcaster);
    contracts = std::make_unique<api::ContractService>(*sessions, base::Now, &saver);
    notes = std::make_unique<api::NotesService>(*sessions);
    mocks = std::make_unique<api::MocksService>(runtime, shell);
    cases = std::make_unique<api::CasesService>(runtime, broadcaster, shell);
    chaos = std::make_unique<api::ChaosService>(runtime, broadcaster);
    mock_servers = std::make_unique<api::MockServerService>(runtime, broadcaster, shell);
    breakpoints = std::make_unique<api::BreakpointService>(runtime, broadcaster);
    updates = std::make_unique<api::UpdateService>(runtime, broadcaster);
    if (engine != nullptr) {
      monitoring =
          std::make_unique<api::MonitoringService>(*engine, runtime.Events(), broadcaster, &saver);
      monitoring->SetOpener(&shell);
    }
    chains = std::make_unique<api::ChainService>(runtime, broadcaster);
    cert_checks = std::make_unique<api::CertCheckService>(runtime.CertChecks(), runtime.Events(),
                                                          broadcaster, &saver);
    statistics = std::make_unique<api::StatisticsService>(runtime);
  }

  api::Methods Methods() {
    api::Methods methods;
    system->Bind(methods);
    settings->Bind(methods);
    language->Bind(methods);
    workspace->Bind(methods);
    proxy->Bind(methods);
    traffic->Bind(methods);
    client->Bind(methods);
    contracts->Bind(methods);
    notes->Bind(methods);
    mocks->Bind(methods);
    cases->Bind(methods);
    chaos->Bind(methods);
    mock_servers->Bind(methods);
    breakpoints->Bind(methods);
    updates->Bind(methods);
    if (monitoring) monitoring->Bind(methods);
    chains->Bind(methods);
    cert_checks->Bind(methods);
    statistics->Bind(methods);
    return methods;
  }
};

// The subsystems the program runs with. Each built subsystem sets its factory here; the others
// keep their stand-ins.
app::Subsystems ProgramSubsystems() {
  app::Subsystems subsystems;
  subsystems.mock_servers = [](const app::MockServersDeps& deps) {
    return app::NewMockServers(deps);
  };
  subsystems.session_mocks = [](const app::SessionMocksDeps& deps) {
    return app::NewSessionMocks(deps);
  };
  subsystems.session_chaos = app::NewSessionChaos;
  subsystems.history_mask = app::NewHistoryMask;
  subsystems.contract_analyzer = app::NewContractAnalyzer;
  subsystems.contract_history = app::NewContractHistory;
  subsystems.model_refresh = app::NewContractModelRefresh;
  subsystems.chains = [](const app::ChainsDeps& deps) { return app::NewChainScenarios(deps); };
  subsystems.monitoring = app::NewMonitoring;
  subsystems.cert_checks = [](const app::CertChecksDeps& deps) {
    return app::NewCertChecks(deps, {.prober = nullptr,
                                     .roots = app::FetchedRootsFactory(
                                         deps.stores_dir, deps.monitoring.product.UserAgent())});
  };
  subsystems.monitoring_store = app::NewMonitoringStore;
  subsystems.monitoring_retention = [](const app::HistoryPrunerDeps& deps) {
    return app::StartHistoryPruner(deps);
  };
  return subsystems;
}

// The bridge's table of the services' methods; two methods with one identifier are refused.
l10n::Result<bridge::Binding> BindingOf(const api::Methods& methods, const logging::Logger& logger,
                                        app::Crashes* crashes) {
  bridge::Binding binding;
  for (const api::Method& method : methods.all()) {
    std::string location = "api/" + std::string(method.service) + "." + std::string(method.name);
    if (auto added = binding.Add(method.service, method.name,
                                 Guarded(method.handler, logger, crashes, std::move(location)),
                                 method.long_running);
        !added) {
      return std::unexpected(added.error());
    }
  }
  return binding;
}

// The bridge's port of the last run, kept so that the page keeps its origin and with it the view
// state it stores; 0 when there is none.
constexpr std::string_view kPortFile = "window.port";

std::uint16_t LastPort(const std::filesystem::path& data) {
  auto text = safefs::ReadFile(data / kPortFile, 16);
  if (!text) return 0;
  unsigned port = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), port);
  if (ec != std::errc() || port > 65535) return 0;
  return static_cast<std::uint16_t>(port);
}

void RememberPort(const std::filesystem::path& data, std::uint16_t port,
                  const logging::Logger& logger) {
  if (auto saved = safefs::WritePrivateFile(data / kPortFile, std::to_string(port) + "\n", 0600);
      !saved) {
    logger.Warn("couldn't remember the window port", {{"error", saved.error().Message()}});
  }
}

// Ends the process at once, without the destructors, once the lock is given up.
[[noreturn]] void EndNow(instance::Lock& lock) {
  (void)lock.Close();
  std::fflush(nullptr);
  std::_Exit(0);
}

void ReportShutdown(const l10n::Result<void>& closed) {
  if (!closed)
    fmt::print(stderr, "Varnholt Dravo: shutdown failed: {}\n", closed.error().Message());
}

WindowOptions MainWindowOptions(std::string url) {
  WindowOptions options;
  options.title = std::string(kTitle);
  options.url = std::move(url);
  options.width = 1440;
  options.height = 900;
  options.min_width = 1024;
  options.min_height = 640;
  options.centred = true;
  options.background = Colour{.red = 251, .green = 248, .blue = 242, .alpha = 255};
  options.devtools = false;
  options.file_drop = false;
  return options;
}

}  // namespace

l10n::Result<void> Run(const base::Context& ctx, std::span<const base::EmbeddedFile> assets,
                       bool development, int previous_pid) {
  // After an update the previous version may still be on its way out; start either way.
  if (previous_pid > 0) {
    process::WaitForExit(previous_pid, std::chrono::seconds(kWaitForPreviousSeconds));
  }

  auto layout = paths::Resolve(kProduct);
  if (!layout) return std::unexpected(layout.error());

  auto wake = std::make_shared<WakeTarget>();
  auto lock = instance::Lock::Acquire(ctx, layout->data, [wake] { wake->Wake(); });
  if (!lock) {
    if (instance::AlreadyRunning(lock.error())) return {};
    return std::unexpected(lock.error());
  }
  // Released when Run returns, after everything else.
  base::ScopeGuard release([&lock] { (void)(*lock)->Close(); });

  // Background work of the start-up is cancelled when Run returns, before the lock goes.
  std::unique_ptr<SandboxProbe> probe;
  std::stop_source started;
  base::ScopeGuard cancel([&started] { started.request_stop(); });
  probe = StartSandboxProbe(base::Context(started.get_token()), ProbeSandbox);

  // Declared before the runtime is closed below, so that they outlive the close: the services'
  // listeners on the runtime and the adapters' attachment may still be used while it shuts down.
  std::unique_ptr<app::Runtime> runtime;
  std::unique_ptr<app::Crashes> crashes;
  MenuTarget menu_target;
  std::unique_ptr<AppMenu> menu;
  // Without a window: saves and opens through the page, over the bridge's one-time addresses.
  auto transfers = std::make_shared<bridge::Transfers>();
  std::shared_ptr<BrowserFiles> browser_files;
  BridgeCell bridge;
  WindowBroadcaster broadcaster;
  WindowFileSaver file_saver;
  WindowShell shell;
  Services services;
  // Stop signals from before the address is known until the loop ended.
  std::unique_ptr<SignalPipe> stop_signals;

  auto bootstrapped = app::Runtime::Bootstrap(development, ProgramSubsystems());
  if (!bootstrapped) return std::unexpected(bootstrapped.error());
  runtime = std::move(*bootstrapped);
  // Closing runs once; a second call returns the stored result and reports a failure again.
  auto close = [&] {
    // Choosers waiting for the page hold bridge handlers, which the bridge waits for.
    if (browser_files) browser_files->Stop();
    const bool settled = bridge.Stop(kCallsGrace);
    if (!settled) runtime->Logger().Warn("a call ignored its cancellation; ending without it");
    ReportShutdown(runtime->CloseContext(ctx));
    // Everything is saved; what the call still runs on must outlive the process.
    if (!settled) EndNow(**lock);
  };
  base::ScopeGuard closing(close);

  // After a failed update the previous version may have been put back and started: this process
  // then ends at once, without a window.
  if (runtime->Updates().Recover() == updates::Recovered::kRestarted) return {};

  if (auto allowed = VerifySandbox(AwaitSandbox(*probe), runtime->Logger(), ReportSandboxDenied);
      !allowed) {
    return std::unexpected(allowed.error());
  }

  crashes = std::make_unique<app::Crashes>(runtime->Statistics(), layout->data, runtime->Logger());
  crashes->Start();

  runtime->RestoreLastWorkspace(ctx);

  // Menu items send their command at once, from the interface thread.
  AppMenu::Deps menu_deps;
  menu_deps.current = [&runtime]() -> std::optional<std::string> {
    auto open = runtime->Current();
    if (!open) return std::nullopt;
    return open->directory;
  };
  menu_deps.recent = [&runtime] { return runtime->RecentWorkspaces(); };
  menu_deps.send = [&broadcaster, logger = runtime->Logger()](const app::Command& command) {
    logger.Debug(
        "menu command",
        {{"name", command.name}, {"section", command.section}, {"directory", command.directory}});
    if (auto json = base::json::Marshal(command)) broadcaster.Emit("app:command", {*json});
  };
  menu_deps.install = [&menu_target](std::vector<MenuItem> built) {
    menu_target.Install(std::move(built));
  };
  menu = std::make_unique<AppMenu>(std::move(menu_deps));

  services.Build(*runtime, broadcaster, file_saver, shell, *menu);
  auto binding = BindingOf(services.Methods(), runtime->Logger(), crashes.get());
  if (!binding) return std::unexpected(binding.error());
  const std::string description = l10n::T("core.desktop.description");

  // From here on the address can be known: a stop signal closes the program as closing its
  // window does, and one that comes before the loop runs is taken once it does.
  auto signals = SignalPipe::Start();
  if (!signals) return std::unexpected(signals.error());
  stop_signals = std::move(*signals);

  bridge::Options bridge_options;
  bridge_options.assets.assign(assets.begin(), assets.end());
  bridge_options.marshal_error = api::MarshalError;
  const std::uint16_t last_port = LastPort(layout->data);
  bridge_options.preferred_port = last_port;
  bridge_options.transfers = transfers;
  // Without a window a save's downloads are told before the call that saved answers.
  auto started_files = BrowserFiles::Start(
      {.folder = layout->data / "Transfers", .transfers = transfers, .broadcaster = &broadcaster});
  if (started_files) {
    browser_files = std::move(*started_files);
    bridge_options.before_reply = [files = browser_files.get()] { files->Flush(); };
  } else {
    // The window does without; without one, saves and opens answer that no dialog is there.
    runtime->Logger().Warn("files through the page are unavailable",
                           {{"error", started_files.error()}});
  }
  auto started_bridge = bridge::Bridge::Start(std::move(*binding), std::move(bridge_options));
  if (!started_bridge) return std::unexpected(started_bridge.error());
  const std::string url = (*started_bridge)->URL();
  if ((*started_bridge)->Port() != last_port)
    RememberPort(layout->data, (*started_bridge)->Port(), runtime->Logger());
  bridge.Set(std::move(*started_bridge));

  const logging::Logger& logger = runtime->Logger();
  ShellOptions shell_options;
  shell_options.name = std::string(kTitle);
  shell_options.description = description;
  shell_options.logger = logger;
  shell_options.web_data_folder = (layout->data / "WebView").string();
  shell_options.web_cache_folder = (layout->cache / "WebView").string();
  shell_options.signal_fd = stop_signals->fd();
  shell_options.on_shutdown = [&] {
    // A second stop signal while closing ends the program at once: the user asked twice.
    stop_signals.reset();
    logger.Info("application is shutting down");
    close();
  };
  auto made = MakeWindowShell(std::move(shell_options));
  if (!made) return std::unexpected(made.error());
  std::unique_ptr<Application> application = std::move(*made);
  base::ScopeGuard forget_window([&wake, &menu_target] {
    wake->Ended();
    menu_target.Attach(nullptr);
  });

  // Only a window has a menu; without a display the page's own shortcuts serve.
  if (application->Graphical()) {
    menu_target.Attach(application.get());
    application->SetMenu(menu->Build());
  }

  broadcaster.Attach([&bridge](std::string_view name,
                               const std::vector<std::string>& data) { bridge.Emit(name, data); },
                     [&bridge] { return bridge.Connected(); });
  // Only without a window do saves and opens go through the page.
  const std::shared_ptr<BrowserFiles> page_files =
      application->Graphical() ? nullptr : browser_files;
  file_saver.Attach(application->GetDialogs(), page_files);
  shell.Attach(application->GetDialogs(), application->GetBrowserOpener(), application->Graphical(),
               page_files);

  auto window = application->CreateMainWindow(MainWindowOptions(url));
  if (!window) return std::unexpected(window.error());

  (*window)->OnFocus([&runtime](bool active) { runtime->Statistics().SetActive(active); });

  // Alerts become system notifications; a click brings the window forward and opens the alert's
  // screen. The engine and the certificate checks hold the notifier until told to forget it.
  auto notifier = std::make_shared<SystemNotifier>(
      logger, notify::NewSessionBusService({.app_name = std::string(kTitle), .address = ""}),
      [wake, &broadcaster](const app::Command& command) {
        wake->Wake();
        if (auto json = base::json::Marshal(command)) broadcaster.Emit("app:command", {*json});
      });
  const alert::Notifier notify = [notifier](const alert::Alert& alert) { notifier->Notify(alert); };
  auto* engine = runtime->MonitoringEngine();
  if (engine != nullptr) engine->SetNotifier(notify);
  runtime->CertChecks().SetNotifier(notify);
  base::ScopeGuard forget_notifier([engine, &runtime] {
    if (engine != nullptr) engine->SetNotifier(nullptr);
    runtime->CertChecks().SetNotifier(nullptr);
  });
  runtime->Updates().SetQuit([app = application.get()] { app->Post([app] { app->Quit(); }); });
  base::ScopeGuard forget_quit([&runtime] { runtime->Updates().SetQuit(nullptr); });
  runtime->Updates().Start();

  wake->Running(application.get());
  if (auto ran = application->Run(); !ran) {
    return std::unexpected(l10n::Error::Wrap(ran.error(), "core.desktop.error.run-application"));
  }
  return {};
}

}  // namespace dravo::desktop
