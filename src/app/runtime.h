#pragma once

// The one core object of the desktop program. It owns every long-lived service (built from the
// `Subsystems` it is given), holds the open workspace session (at most one), owns the hub of live
// events (app/shared/events.h), offers the callbacks through which the proxy hands traffic to the
// open workspace, and shuts everything down once, in a fixed order.
//
// Threads. Every thread of the program has one owner that stops and joins it, in reverse order of
// creation; none is detached.
// - The interface thread belongs to the window shell (desktop/shell); other threads reach it only
//   by posting onto it.
// - The proxy owns its event loops, one per core, each on its thread: a client connection lives on
//   one loop for its whole life, so the per-connection state needs no lock, and the loops and the
//   upstream connection pools survive a stop and a start of the listener. The proxy's callbacks
//   that may block (stub answers, process owners, breakpoint holds) run on the proxy's blocking
//   pool, never on a loop. That pool is the proxy's own: it is joined before the state its work
//   refers to goes, which a pool shared with other libraries would not allow.
// - The bridge owns one I/O thread for the pages and a pool for the calls it runs. It stays apart
//   from the proxy's pool on purpose: exchanges held at breakpoints wait on the proxy's threads
//   until the user decides, and the decision arrives as a call; on one pool the held exchanges
//   could take every thread the decision needs.
// - The single-instance listener owns one thread with a small loop that answers second starts;
//   the process-owner resolver owns one scan thread; the file watcher owns its event loop thread
//   and one delivering thread. Each is tied to what it serves and ends with it.
// - A workspace session owns its workers (recorder, retention, backfills, contract checks): one
//   std::jthread each, stopped through one stop source and joined when the session closes.
// - A worker that sleeps until told is woken through base::Nudge; a worker that only waits for
//   time or cancellation sleeps with base::SleepFor on its base::Context.
// - Events are published on the thread that raised them (app/shared/events.h); a listener that does
//   more than hand the event on posts the work to its own thread.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/subsystems.h"
#include "base/context.h"
#include "base/event_hub.h"
#include "base/shared_slot.h"
#include "base/time.h"
#include "config/recent.h"
#include "config/settings.h"
#include "domain/workspace/workspace.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"
#include "platform/paths/paths.h"
#include "platform/storage/machine/store.h"
#include "proxy/interventions.h"
#include "proxy/options.h"

namespace dravo::mockserver {
struct Chaos;
}  // namespace dravo::mockserver

namespace dravo::app {

class ClientScenarios;
class MonitoringEngine;
class MonitoringSession;
class ProxyController;
class Session;
class SessionMocks;
class Statistics;
struct RetentionPolicy;

// An entry of the recent list, whether its folder still holds a workspace and, when it does
// not, whether the folder itself is still there.
struct RecentWorkspace : workspace::Recent {
  bool available = false;
  bool folder_exists = false;
};

// A planned workspace folder; the folder is set from the safety check on, also with an error.
struct PlannedWorkspace {
  std::string folder;
  std::optional<l10n::Error> error;
};

class Runtime {
 public:
  // Resolves the per-user folders, loads the settings and the recent list, picks the interface
  // language, opens the log and builds the runtime. `development` also logs to the console.
  static l10n::Result<std::unique_ptr<Runtime>> Bootstrap(bool development,
                                                          Subsystems subsystems = {});
  Runtime(std::unique_ptr<config::Store> settings, std::unique_ptr<config::RecentStore> recent,
          logging::Logger logger, paths::Layout layout, Subsystems subsystems = {});
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Shuts down when CloseContext was never called.
  ~Runtime();

  const paths::Layout& Paths() const { return paths_; }
  config::Store& Config() const { return *config_; }
  config::RecentStore& Recent() const { return *recent_; }
  const logging::Logger& Logger() const { return logger_; }
  ProxyController& Proxy() const { return *proxy_; }
  app::MockServers& MockServers() const { return *mock_servers_; }
  BreakpointController& Breakpoints() const { return *breakpoints_; }
  app::Monitoring& Monitoring() const { return *monitoring_; }
  // The same room as its engine, which the page's services drive; null for any other room.
  app::MonitoringEngine* MonitoringEngine() const { return engine_; }
  ChainScenarios& Chains() const { return *chains_; }
  // The API client's sends in the open workspace.
  ClientScenarios& Client() const { return *client_; }
  app::CertChecks& CertChecks() const { return *cert_checks_; }
  app::Statistics& Statistics() const { return *statistics_; }
  app::Updates& Updates() const { return *updates_; }
  machine::Store& Machine() const { return *machine_; }
  base::Time Now() const { return now_(); }
  // The live events (app/shared/events.h); a subscription made through a service lasts as long as
  // the process.
  base::EventHub& Events() const { return *events_; }

  // The open workspace, or kNoWorkspace.
  l10n::Result<std::shared_ptr<app::Session>> Session() const;
  l10n::Result<std::shared_ptr<app::MonitoringSession>> MonitoringSession() const;
  // The open workspace's mocks; the session stays open while the pointer is held.
  l10n::Result<std::shared_ptr<SessionMocks>> Mocks() const;

  // Workspace operations.
  std::optional<workspace::Workspace> Current() const;
  // Opens a folder as the workspace, turning it into one when it holds none; a workspace that
  // is open stays open when the new one fails.
  l10n::Result<workspace::Workspace> OpenWorkspace(const base::Context& ctx,
                                                   std::string_view folder);
  l10n::Result<void> CloseWorkspace(const base::Context& ctx);
  std::string DefaultWorkspacesLocation() const;
  PlannedWorkspace PlanWorkspace(std::string_view parent, std::string_view name) const;
  l10n::Result<workspace::Workspace> CreateWorkspace(const base::Context& ctx,
                                                     std::string_view parent,
                                                     std::string_view name);
  l10n::Result<workspace::Workspace> TrustWorkspace(const base::Context& ctx);
  l10n::Result<workspace::Workspace> RenameWorkspace(std::string_view name);
  std::vector<RecentWorkspace> RecentWorkspaces() const;
  l10n::Result<void> ForgetWorkspace(std::string_view folder);
  // Reopens the newest recent workspace when the settings ask for it; a failure is only logged.
  void RestoreLastWorkspace(const base::Context& ctx);

  // The current interface language, and its change (saved in the settings).
  std::string Language() const;
  l10n::Result<std::string> SetLanguage(std::string_view code);

  // Asks the open workspace for a retention pass soon (after the limits changed).
  void ApplyRetention();

  // The proxy's callbacks: each looks up the open session on every call and does nothing
  // without one.
  void Accept(traffic::Exchange exchange);
  // Whether the open session's recorder has room; see TrafficMonitor::WhenRoom.
  bool WhenRoom(std::function<void()> ready);
  void AcceptStream(const traffic::ID& id, const traffic::Stream& stream);
  void AcceptMessages(const traffic::ID& id, const std::vector<traffic::Message>& messages);
  bool Intercepts(std::string_view host);
  std::optional<proxy::Stub> Respond(const proxy::StubRequest& request);
  // Whether `Respond` may answer any request now; see proxy::Options::may_respond.
  bool MayRespond();
  proxy::Holds BreakpointStages(std::string_view method, std::string_view host,
                                std::string_view path);
  std::optional<proxy::ChaosPlan> Chaos(std::string_view method, std::string_view host,
                                        std::string_view path);
  // The mock servers' callback, likewise: what chaos strikes one request of the server.
  std::optional<mockserver::Chaos> MockServerChaos(const std::string& server,
                                                   std::string_view method, std::string_view path);
  bool HoldsExchange(const traffic::ID& id);
  std::int64_t Skipped() const;
  std::int64_t Dropped() const;

  l10n::Result<workspace::CaptureRules> CaptureRules() const;
  l10n::Result<workspace::CaptureRules> SetCaptureRules(std::string_view mode,
                                                        const std::vector<std::string>& hosts);

  l10n::Result<void> Close();
  // Runs the shutdown once; every call returns its result.
  l10n::Result<void> CloseContext(const base::Context& ctx);

 private:
  RetentionPolicy TrafficRetentionPolicy() const;

  l10n::Result<workspace::Workspace> AdoptFolder(const std::string& folder);
  l10n::Result<workspace::Workspace> Activate(const base::Context& ctx, bool created,
                                              workspace::Workspace record);
  l10n::Result<machine::State> LocalState(const machine::Workspace& local,
                                          const std::string& folder, bool created);
  bool WasOpened(const std::string& folder) const;
  void Remember(const workspace::Workspace& record);
  void AutostartProxy(const base::Context& ctx);
  // Swaps the open session under both locks; returns the previous one.
  std::shared_ptr<app::Session> Swap(std::shared_ptr<app::Session> next);

  std::optional<l10n::Error> Shutdown(const base::Context& ctx);

  // First in, last out: every member below may publish.
  std::shared_ptr<base::EventHub> events_;
  std::shared_ptr<const Subsystems> subsystems_;
  paths::Layout paths_;
  std::unique_ptr<config::Store> config_;
  std::unique_ptr<config::RecentStore> recent_;
  logging::Logger logger_;
  std::shared_ptr<machine::Store> machine_;
  std::function<base::Time()> now_;
  std::unique_ptr<ProxyController> proxy_;
  std::unique_ptr<app::MockServers> mock_servers_;
  std::unique_ptr<BreakpointController> breakpoints_;
  std::unique_ptr<app::Monitoring> monitoring_;
  app::MonitoringEngine* engine_ = nullptr;  // monitoring_ when that is the engine
  // Tells monitoring of the pruning its store did; ended before monitoring is.
  std::unique_ptr<ChainScenarios> chains_;
  std::unique_ptr<ClientScenarios> client_;
  std::unique_ptr<app::CertChecks> cert_checks_;
  std::unique_ptr<app::Updates> updates_;
  std::unique_ptr<app::Statistics> statistics_;

  std::mutex switching_;
  std::once_flag closing_;
  std::optional<l10n::Error> close_err_;

  mutable std::shared_mutex mu_;
  std::shared_ptr<app::Session> session_;
  // Always the same session as session_; read without a lock on the per-request paths.
  base::SharedSlot<app::Session> live_;
};

// Picks the interface language at start-up: the system's preference on the very first start
// (saved in the settings), the saved setting afterwards. The error is that of saving it.
std::pair<std::string, std::optional<l10n::Error>> StartLanguage(
    config::Store& settings, const std::function<std::string()>& preferred);

}  // namespace dravo::app
