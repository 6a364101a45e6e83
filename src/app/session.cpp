/*
 * Assembles an open workspace into a running session and takes it apart again. Build makes a bare
 * session without hooks; Open builds on it, replaces most parts with ones tied to local storage,
 * logger and events, loads the definitions and then starts the file watcher and the background
 * workers. Recorded exchanges go from the monitor through the event hub to the contract analyzer,
 * while file changes come in through FilesChanged and lead to reloads and a published event. Parts
 * hold raw pointers to each other and to the core, so the order of construction in Open and of
 * shutdown in CloseOnce must be kept.
 */
#include "app/session.h"

#include <algorithm>
#include <utility>

#include "app/breakpoints/breakpoint_rules.h"
#include "app/chaos/session_chaos.h"
#include "app/hooks/contracts.h"
#include "app/hooks/history_mask.h"
#include "app/hooks/path_templates.h"
#include "app/mocks/session_mocks.h"
#include "app/shared/events.h"
#include "app/shared/monitor_changes.h"
#include "app/shared/product.h"
#include "app/traffic/embedded_json.h"
#include "app/traffic/listeners.h"
#include "base/event_hub.h"
#include "base/time.h"
#include "domain/apiclient/secrets.h"
#include "domain/chain/run.h"
#include "domain/contract/repository.h"
#include "l10n/lang.h"
#include "platform/storage/machine/chain_tokens.h"
#include "platform/storage/machine/masked_secrets.h"
#include "platform/storage/sqlite/contract_repository.h"
#include "platform/storage/sqlite/exchange_repository.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/layout.h"
#include "platform/storage/vault/manifest.h"
#include "platform/storage/vault/temporaries.h"
#include "platform/watch/change.h"

namespace dravo::app {

using namespace std::chrono_literals;

namespace {
constexpr RecorderOptions kRecorder{};
}  // namespace

// Leaves the session incomplete: Build has to fill in the parts before anything else is called on
// it.
Session::Session(std::shared_ptr<MonitoringSession> core) : core_(std::move(core)) {}

template <class E>
void Session::Publish(const E& event) const {
  // Events are dropped silently when there is no hub. Since hooks_ is set in Open, that is also
  // the case for a session made by Build alone.
  if (hooks_.events) hooks_.events->Publish(event);
}

// Makes a session with no local storage, logger, events or monitor. The placeholders for mocks,
// chaos, breakpoints, traffic and contracts are later replaced by Open; notes_, capture_ and id_
// are kept from here.
std::shared_ptr<Session> Session::Build(std::shared_ptr<MonitoringSession> core,
                                        std::shared_ptr<const Subsystems> subsystems) {
  std::shared_ptr<Session> session(new Session(std::move(core)));
  session->subsystems_ = std::move(subsystems);
  // Refers to the object that subsystems_ now owns, since the parameter has been moved from.
  const Subsystems& made = *session->subsystems_;
  const std::string directory = session->core_->Root().string();
  session->mocks_ = made.session_mocks({.directory = directory, .local = {}, .logger = {}});
  // Receives a raw pointer to the mocks, so mocks_ has to exist first and must not be replaced
  // while this object lives.
  session->chaos_ = made.session_chaos({.directory = directory,
                                        .local = {},
                                        .logger = {},
                                        .events = {},
                                        .database = {},
                                        .mocks = session->mocks_.get()});
  session->breakpoints_ = made.breakpoint_rules({.local = {}, .logger = {}});
  session->notes_ = std::make_unique<vault::Notes>(vault::Layout(directory).Notes());
  session->traffic_ =
      std::make_unique<SessionTraffic>(SessionTrafficDeps{.recorded = *session->core_,
                                                          .monitor = nullptr,
                                                          .paused = {},
                                                          .product = kProductName,
                                                          .version = ProgramVersion()});
  session->capture_ = std::make_unique<SessionCapture>(*session->core_);
  session->contract_parts_ = std::make_unique<SessionContracts>();
  session->id_ = session->core_->Workspace().id;
  return session;
}

// Only a failure to open the core makes this fail. Later trouble, such as a definition that cannot
// be read or a leftover that cannot be settled, is logged and the session opens all the same, so
// one bad file does not lock the user out of the workspace.
l10n::Result<std::shared_ptr<Session>> Session::Open(const base::Context& ctx,
                                                     workspace::Workspace record,
                                                     SessionHooks hooks) {
  const logging::Logger& logger = hooks.logger;
  auto state = std::make_shared<MachineMonitoringState>(hooks.local);
  auto tokens = std::make_shared<machine::ChainTokens>(hooks.local);
  auto core =
      MonitoringSession::Open(ctx, logger, std::move(record), state, tokens, hooks.subsystems);
  if (!core) return std::unexpected(core.error());

  // The core may come without an exchange store; settling, marking embedded JSON and filling path
  // templates are then skipped. This runs before the session records anything, so the pending
  // hangs it finds are from before.
  if (auto* store = (*core)->ExchangeStore()) {
    auto settled = store->SettleHangs(ctx);
    if (!settled) {
      logger.Warn("settle chaos hangs left pending", {{"error", settled.error()}});
    } else if (*settled > 0) {
      logger.Info("settled chaos hangs left pending", {{"count", *settled}});
    }
  }

  auto session = Build(std::move(*core), hooks.subsystems);
  Session& s = *session;
  const Subsystems& made = *s.subsystems_;
  const std::string directory = s.core_->Root().string();
  // What writes cut short by a crash left in the shared folders.
  if (int swept = vault::SweepStaleTemporaries(vault::LayoutOf(directory), base::Now());
      swept > 0) {
    logger.Info("removed temporary files of unfinished writes", {{"count", swept}});
  }
  // From here on Publish reaches the hub.
  s.hooks_ = hooks;
  s.local_ = hooks.local;
  s.logger_ = logger;
  // Needs local_ and logger_ from the lines above, and runs before the mocks, chaos and
  // breakpoints that use the local storage are made.
  s.MendMaskedSecrets();
  s.chaos_.reset();  // it reads the definitions of the mocks replaced here
  s.mocks_ = made.session_mocks({.directory = directory, .local = hooks.local, .logger = logger});
  s.chaos_ = made.session_chaos({.directory = directory,
                                 .local = hooks.local,
                                 .logger = logger,
                                 .events = hooks.events,
                                 .database = s.core_->Database(),
                                 .mocks = s.mocks_.get()});
  s.breakpoints_ = made.breakpoint_rules({.local = hooks.local, .logger = logger});
  // Works on the parts just rebuilt, so it has to follow them, and it comes before LoadDefinitions
  // reads their files.
  s.RepairCopies(logger);
  s.ReportLiftedStatus(logger);

  // Without a database chain_runs_ stays empty. With one, runs still marked as running cannot
  // belong to this session, which has not started any yet.
  if (auto* db = s.core_->Database()) {
    s.chain_runs_ = made.chain_runs(*db);
    const auto settled = s.chain_runs_->SettleRuns(ctx, base::Now());
    if (settled.error) {
      // The count is logged along with the error because the result carries both.
      logger.Warn("settle chain runs left running",
                  {{"count", settled.count}, {"error", *settled.error}});
    } else if (settled.count > 0) {
      logger.Info("settled chain runs left running", {{"count", settled.count}});
    }
  }
  // A session opened without a hub still feeds its own analysis; one of its own carries that.
  auto recorded_on = hooks.events ? hooks.events : std::make_shared<base::EventHub>();
  s.monitor_ =
      std::make_unique<TrafficMonitor>(s.core_->Exchanges(), logger, kRecorder,
                                       RecorderEvents{.hub = recorded_on, .workspace = s.id_});
  // Takes the place of the one from Build, which had no monitor. It gets a raw pointer, so
  // monitor_ must be made first.
  s.traffic_ = std::make_unique<SessionTraffic>(SessionTrafficDeps{.recorded = *s.core_,
                                                                   .monitor = s.monitor_.get(),
                                                                   .paused = hooks.paused,
                                                                   .product = kProductName,
                                                                   .version = ProgramVersion()});
  // The callbacks capture the session by reference. Capturing the shared pointer would make the
  // session own itself through its analyzer, and it would never be destroyed. The reference holds
  // because the session owns the analyzer and stops it in CloseOnce.
  ContractAnalyzerDeps analysis{
      .logger = logger,
      .workspace = s.id_,
      .notify =
          [&s](const ContractChange& change) {
            s.contract_parts_->Changed();
            s.Publish(ContractsChanged{s.id_, change});
          },
      .repository = nullptr,
      .embedded = {},
      .open = [core = s.core_.get()](const BodySource& source) { return core->OpenBody(source); }};
  if (auto* db = s.core_->Database()) {
    s.contracts_ = std::make_unique<sqlite::ContractRepository>(*db);
    analysis.repository = s.contracts_.get();
  }
  // Checks stay null for now: the history that provides them needs the analyzer's learning, which
  // does not exist yet. SetChecks fills the gap below. The notify callback above looks up
  // contract_parts_ when it is called, so it finds this new object.
  s.contract_parts_ = std::make_unique<SessionContracts>(
      SessionContractsDeps{.store = s.contracts_.get(),
                           .hosts = s.contracts_.get(),
                           .checks = nullptr,
                           .announce = [&s](const ContractChange& change) {
                             s.Publish(ContractsChanged{s.id_, change});
                           }});
  if (auto* store = s.core_->ExchangeStore()) {
    // Set before the analyzer is made, because the factory receives the finished set of
    // dependencies.
    analysis.embedded = [store](const base::Context& within,
                                const std::vector<traffic::EmbeddedJSONMark>& marks) {
      return store->MarkEmbeddedJSON(within, marks);
    };
  }
  s.analyzer_ = made.contract_analyzer(analysis);
  // Before the subscription below, so the first batch already meets an analyzer that knows which
  // values to mask.
  s.OfferContractSecrets();
  // After the runtime's listeners, which subscribed before any session: the analysis never holds
  // up what the page is told. Only this session's batches: the next one's recorder may already run.
  s.analyzed_ = recorded_on->Subscribe<ExchangesRecorded>(
      [analyzer = s.analyzer_.get(), id = s.id_](const ExchangesRecorded& saved) {
        if (saved.workspace == id) analyzer->Offer(saved.records);
      });

  // Uses a background context, so cancelling the opening call cannot leave the definitions half
  // loaded.
  s.LoadDefinitions(base::Context::Background());

  s.core_->StartRetention(logger, hooks.events);

  // Made here but not yet running: its loop begins in StartWorkers, and what is offered before
  // then has to wait for it.
  s.history_mask_ = made.history_mask(
      {.logger = logger,
       .done = [&s](const std::vector<std::string>& values,
                    const std::vector<traffic::ID>& ids) { s.HistoryMaskDone(values, ids); },
       .repository = s.core_->Exchanges().get(),
       .bodies = &s.core_->Bodies(),
       .environments = [&s](const base::Context& c) { return s.core_->Environments().List(c); },
       .local = hooks.local});

  // Comes after the definitions are loaded and the mask and analyzer exist, because a change may
  // be reported at once and FilesChanged uses them.
  s.core_->WatchFiles(logger, [&s](const watch::Change& change) { s.FilesChanged(change); });

  // The workers live until the session closes, whatever becomes of the opening call.
  base::Context workers(s.stop_monitor_.get_token());
  s.analyzer_->Start(workers);
  ContractHistoryDeps checks{.learning = s.analyzer_->Learning(),
                             .logger = logger,
                             .checks =
                                 [&s](const ContractCheck& check) {
                                   s.Publish(ContractChecked{s.id_, check});
                                 },
                             .base = workers,
                             .store = s.contracts_.get(),
                             .fill_templates = {}};
  if (auto* store = s.core_->ExchangeStore()) {
    checks.fill_templates = [store](const base::Context& within, int limit) {
      return store->FillPathTemplates(within, limit);
    };
  }
  s.history_ = made.contract_history(checks);
  // Completes the cycle between the contract parts and the history.
  s.contract_parts_->SetChecks(s.history_.get());
  s.history_mask_->OfferEnvironmentSecrets(base::Context::Background());
  s.StartWorkers(workers);
  return session;
}

// Creates the remaining backfills and starts one thread per job. The threads hold a plain this, so
// CloseOnce has to join them before any member is destroyed; each copies the context and learns
// through it when to stop.
void Session::StartWorkers(const base::Context& ctx) {
  path_templates_ = NewPathTemplateBackfill(logger_, core_->ExchangeStore());
  embedded_json_ = NewEmbeddedJSONBackfill(*analyzer_, core_->ExchangeStore(), logger_);
  model_refresh_ = subsystems_->model_refresh(
      {.learning = analyzer_->Learning(), .store = contracts_.get(), .logger = logger_});
  // The address is kept for the last worker below, so traffic_ must not be replaced once this has
  // run.
  TrafficRetention* retention = &traffic_->StartRetention(
      id_, logger_, hooks_.retention, [this](const std::string& id, const traffic::Pruned& pruned) {
        Publish(TrafficPruned{.workspace = id, .pruned = pruned});
      });

  // Tells CloseOnce that the monitor has a loop to stop. A session that never got this far skips
  // that step.
  workers_started_ = true;
  // One slot for each of the seven threads started below; raise it when adding another.
  background_.reserve(7);
  background_.emplace_back([this, ctx] { history_mask_->Run(ctx); });
  background_.emplace_back([this, ctx] {
    auto repaired = history_->Repair(ctx);
    // Runs once and ends. An error after the context was cancelled is just the session closing, so
    // it is not logged.
    if (!repaired && !ctx.Done()) {
      logger_.Warn("rebuild contracts with mixed types", {{"error", repaired.error()}});
    }
  });
  background_.emplace_back([this, ctx] { monitor_->Run(ctx); });
  background_.emplace_back([this, ctx] { path_templates_->Run(ctx); });
  background_.emplace_back([this, ctx] { embedded_json_->Follow(ctx); });
  background_.emplace_back([this, ctx] { model_refresh_->Run(ctx); });
  background_.emplace_back([this, ctx, retention] {
    // Files the previous run was writing when it ended are too young for this sweep; they are
    // swept again once they are old enough.
    auto again = traffic_->SweepBodies(ctx, logger_);
    retention->Run(ctx, again);
  });
}

// Each step logs its own failure and the next one still runs. The order matters: whatever is
// restored refers to definitions that must have been read before.
void Session::LoadDefinitions(const base::Context& ctx) {
  auto warn = [this](std::string_view message, const l10n::Result<void>& result) {
    if (!result) logger_.Warn(message, {{"error", result.error()}});
  };
  warn("read workspace mocks", mocks_->ReloadMocks(ctx));
  warn("read workspace case", mocks_->ReloadCases(ctx));
  // Needs the cases from the line above; called earlier it would have nothing to activate.
  mocks_->RestoreActiveCase();
  warn("read workspace mock servers", mocks_->ReloadMockServers(ctx));
  breakpoints_->Load();
  warn("read workspace chaos profiles", chaos_->Reload(ctx));
  chaos_->RestoreActiveProfile();
  // Comes last because it joins two things: the mock servers and the chaos profiles, both read
  // above.
  chaos_->RestoreMockServerChaos();
}

// Called by the core's file watcher. Each reload failure is logged and does not keep the others
// from running, and listeners are told after the reloads, so they find the new definitions in
// place.
void Session::FilesChanged(const watch::Change& change) {
  const auto ctx = base::Context::Background();
  auto warn = [this](std::string_view message, const l10n::Result<void>& result) {
    if (!result) logger_.Warn(message, {{"error", result.error()}});
  };
  // Before anyone hears of the change, so a lookup it prompts sees files added from outside.
  if (watch::Touches(change, "collections")) core_->Collections().MarkStale();
  // The program's own monitor writes are no news: the ledger stays trusted and nobody is told.
  const watch::Change news =
      TouchesMonitors(change) ? WithoutWritten(change, core_->Monitors()) : change;
  // Tests the filtered change: a write by the program itself is already known, while an outside
  // edit of a monitor makes the ledger read again.
  if (TouchesMonitors(news)) core_->Monitors().MarkStale();
  if (watch::Touches(change, "mocks")) {
    warn("reload mocks after file change", mocks_->ReloadMocks(ctx));
  }
  if (watch::Touches(change, "cases")) {
    warn("reload case after file change", mocks_->ReloadCases(ctx));
  }
  if (watch::Touches(change, "mock-servers")) {
    warn("reload mock servers after file change", mocks_->ReloadMockServers(ctx));
  }
  if (watch::Touches(change, "chaos")) {
    warn("reload chaos profiles after file change", chaos_->Reload(ctx));
  }
  // A changed environment may bring new secrets, which have to be masked both in the recorded
  // history and in the contracts.
  if (watch::Touches(change, "environments")) {
    if (history_mask_) history_mask_->OfferEnvironmentSecrets(ctx);
    OfferContractSecrets();
  }
  // Silent only if there were paths and all were filtered out. One monitor file written by the
  // program gives one path in change and none in news, so nobody is told; a change that came with
  // no paths at all is still published.
  if (!change.paths.empty() && news.paths.empty()) return;
  Publish(WorkspaceFilesChanged{.workspace = id_, .change = news});
}

// Trust is passed as a function, so it is looked up when a repair asks and not fixed at this
// point. A new identifier that cannot be written is logged with its path and does not stop the
// opening.
void Session::RepairCopies(const logging::Logger& logger) {
  auto trusted = [core = core_.get()] { return core->Trusted(); };
  auto report = [logger](const std::filesystem::path& path, const l10n::Error& error) {
    logger.Warn("write new copy identifier", {{"path", path}, {"error", error}});
  };
  mocks_->RepairCopies(trusted, report);
  chaos_->RepairCopies(trusted, report);
}

void Session::ReportLiftedStatus(const logging::Logger& logger) {
  // The text is translated when the mock is reported, with its own status filled in, while the
  // path goes in a separate log field.
  mocks_->ReportLiftedStatus([logger](const std::string& path, int status) {
    logger.Warn(
        "mocks: " + l10n::T("platform.vault.status-code-raised-200-mock", {{"status", status}}),
        {{"path", path}});
  });
}

void Session::MendMaskedSecrets() {
  if (!local_.Attached()) return;
  // Older versions wrote the masked values themselves: only their fingerprints may stay.
  machine::State state = local_.Read().state;
  if (!machine::MendMaskedSecrets(state)) return;
  auto mended = local_.Update([](machine::State&) {});
  if (!mended) logger_.Warn("mend masked secrets", {{"error", mended.error()}});
}

// Reads the environments from disk each time and hands over the complete set of secret values. If
// the scan fails MaskSecrets is not called, so the analyzer is not given an empty list by mistake.
void Session::OfferContractSecrets() {
  if (!analyzer_) return;
  vault::Environments environments(vault::Layout(core_->Root().string()).Environments());
  auto found = environments.Scan();
  if (!found) {
    logger_.Warn("read environment secrets for contracts", {{"error", found.error()}});
    return;
  }
  std::vector<apiclient::Variable> variables;
  // Gathers the variables of every environment found, not just of a selected one, since recorded
  // traffic may hold values from any of them.
  for (const auto& f : *found) {
    variables.insert(variables.end(), f.environment.variables.begin(),
                     f.environment.variables.end());
  }
  analyzer_->MaskSecrets(apiclient::SecretValues(variables));
}

// The two halves are independent: values are remembered even when no exchange changed, and a
// failure to remember them does not hold back the event for the exchanges that did.
void Session::HistoryMaskDone(const std::vector<std::string>& values,
                              const std::vector<traffic::ID>& ids) {
  if (local_.Attached() && !values.empty()) {
    auto recorded =
        local_.Update([&](machine::State& state) { machine::RememberMasked(state, values); });
    if (!recorded) logger_.Warn("remember masked secrets", {{"error", recorded.error()}});
  }
  if (!ids.empty()) Publish(app::HistoryMasked{.workspace = id_, .ids = ids});
}

// The callback passes the secret values to MaskHistory, so exchanges recorded before the save get
// masked as well.
l10n::Result<apiclient::Environment> Session::SaveEnvironment(
    const base::Context& ctx, const apiclient::Environment& environment) {
  return SaveEnvironmentOffering(
      ctx, core_->Environments(), environment,
      [this](const std::vector<std::string>& values) { MaskHistory(values); });
}

// Does nothing on a session without a history mask, such as one made by Build alone.
void Session::MaskHistory(const std::vector<std::string>& values) {
  if (history_mask_) history_mask_->Offer(values);
}

// Without a mask there is nothing to wait for, so the future returned is already fulfilled; one
// that never completes would hang the caller. Its value outlives the local promise.
std::shared_future<void> Session::HistoryMasked() const {
  if (history_mask_) return history_mask_->Idle();
  std::promise<void> ready;
  ready.set_value();
  return ready.get_future().share();
}

// A destructor cannot report an error. Callers who need the result must call Close themselves
// first.
Session::~Session() { (void)Close(); }

l10n::Result<void> Session::Close() {
  // Threads that close at the same time wait here until the first one is done, then read the same
  // outcome. A repeated call returns the stored error again and does no work.
  std::call_once(closing_, [this] { CloseOnce(); });
  if (closed_) return std::unexpected(*closed_);
  return {};
}

// The steps run from the sources of work down to the storage: first whatever produces exchanges,
// then what processes them, then the threads, and the core with its database at the very end.
// Swapping two of them can lose accepted exchanges or leave a worker using something already
// closed.
void Session::CloseOnce() {
  // Sends still running are cancelled and store their exchanges while the database is open.
  Sends().Close();
  // From here on no request sees chaos.
  chaos_->ClearRules();
  chaos_->FinishRuns();
  // No reload starts after this.
  core_->CloseWatcher();
  // Everything accepted so far is saved and announced before anything below goes.
  if (monitor_ && workers_started_) monitor_->Stop();
  // Closed before the analyzer, whose learning it was built on.
  if (history_) history_->Close();
  if (analyzer_) analyzer_->Stop();
  // Cancels the context the workers copied. It must come before the joins, or loops that wait for
  // cancellation would never return, and after the monitor's Stop, so that accepted exchanges are
  // not cut off.
  stop_monitor_.request_stop();
  for (auto& worker : background_) {
    // A thread cannot join itself, so Close must never be reached from one of these workers.
    if (worker.joinable()) worker.join();
  }
  // The only failure that Close reports; the earlier steps have no result that is looked at.
  if (auto closed = core_->Close(); !closed) closed_ = closed.error();
}

// The lock is held from checking the name to replacing the record, so no one sees a half-done
// rename. A refused name writes nothing, and a failed write leaves the old record in memory. The
// manifest is written whole, which is why the unchanged capture mode and hosts are passed along.
l10n::Result<workspace::Workspace> Session::Rename(std::string_view name) {
  std::unique_lock lock(core_->space_mu_);
  auto renamed = core_->space_.Rename(name);
  if (!renamed) return std::unexpected(renamed.error());
  // The manifest first, so memory never runs ahead of the file.
  auto written =
      vault::WriteWorkspace(renamed->id, renamed->name, renamed->directory, renamed->created_at,
                            renamed->capture.mode, renamed->capture.hosts);
  if (!written) return std::unexpected(written.error());
  core_->space_ = *renamed;
  return *renamed;
}

}  // namespace dravo::app
