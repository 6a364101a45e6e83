// The subsystems a default-built record holds: the breakpoint controller, the session's breakpoint
// rules, the updates and the storage core's file stores are the real ones; the others are stand-ins
// that never block and never fail. The programs put in the real subsystems they have (desktop/run,
// the console program), so that a test builds only the ones it exercises.

#include "app/subsystems.h"

#include "app/breakpoints/breakpoint_controller.h"
#include "app/breakpoints/breakpoint_rules.h"
#include "app/breakpoints/breakpoints.h"
#include "app/breakpoints/session_breakpoints.h"
#include "app/chaos/session_chaos.h"
#include "app/hooks/cert_checks.h"
#include "app/hooks/chains.h"
#include "app/hooks/contracts.h"
#include "app/hooks/core_stores.h"
#include "app/hooks/history_mask.h"
#include "app/hooks/path_templates.h"
#include "app/hooks/updates.h"
#include "app/mocks/null_session_mocks.h"
#include "app/mocks/session_mocks.h"
#include "app/mockservers/mock_servers.h"
#include "app/monitoring/checks/history_pruner.h"
#include "app/monitoring/checks/monitoring_store.h"
#include "app/monitoring/monitoring.h"
#include "app/session.h"
#include "app/shared/errors.h"
#include "app/traffic/embedded_json.h"
#include "app/traffic/traffic_retention.h"
#include "base/context.h"
#include "chainrun/memory_tokens.h"
#include "domain/chain/run.h"
#include "mockserver/server.h"
#include "platform/mocktemplates/errors.h"
#include "platform/storage/sqlite/cert_check_runs.h"
#include "platform/storage/sqlite/chain_runs.h"

namespace dravo::app {
namespace {

class NullMockServers final : public MockServers {
 public:
  MockServerAnswer Start(const base::Context&, const mocks::ServerID& id) override {
    return {State(id), kNoWorkspace};
  }
  MockServerAnswer Stop(const base::Context&, const mocks::ServerID& id) override {
    return {State(id), std::nullopt};
  }
  MockServerAnswer SetNetworkAccess(const base::Context&, const mocks::ServerID& id,
                                    bool) override {
    return {State(id), kNoWorkspace};
  }
  MockServerAnswer SetChaosProfile(const mocks::ServerID& id, const std::string&) override {
    return {State(id), kNoWorkspace};
  }
  MockServerAnswer SetChaosEnabled(const mocks::ServerID& id, bool) override {
    return {State(id), kNoWorkspace};
  }
  MockServerAnswer RestartChaosRun(const mocks::ServerID& id) override {
    return {State(id), kNoWorkspace};
  }
  MockServerState State(const mocks::ServerID& id) override {
    MockServerState state;
    state.id = id;
    return state;
  }
  std::vector<MockServerState> States() override { return {}; }
  std::vector<MockHit> Hits() override { return {}; }
  std::vector<MockHitsNotKept> HitsNotKept() override { return {}; }
  std::optional<MockHitResponse> HitResponse(std::int64_t) override { return std::nullopt; }
  void ClearHits(const mocks::ServerID&) override {}
  std::vector<mocktemplates::Template> Templates() override { return {}; }
  l10n::Result<mocktemplates::Template> Template(const std::string&) override {
    return std::unexpected(mocktemplates::kTemplateNotFound);
  }
  l10n::Result<mocks::Server> FromTemplate(const base::Context&, const std::string&,
                                           const std::string&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<MockServerNote> ExportNote(const base::Context&, const mocks::ServerID&,
                                          bool) override {
    return std::unexpected(kNoWorkspace);
  }
  using Edited = l10n::Result<mocks::Server>;
  l10n::Result<std::vector<mocks::Server>> List(const base::Context&) override {
    return std::unexpected(kNoWorkspace);
  }
  std::vector<mocks::Server> Definitions() override { return {}; }
  Edited Create(const base::Context&, const std::string&) override {
    return std::unexpected(kNoWorkspace);
  }
  Edited Describe(const base::Context&, const mocks::ServerID&, const std::string&) override {
    return std::unexpected(kNoWorkspace);
  }
  Edited Update(const base::Context&, const mocks::ServerID&, const std::string&, int) override {
    return std::unexpected(kNoWorkspace);
  }
  Edited Duplicate(const base::Context&, const mocks::ServerID&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<void> Delete(const base::Context&, const mocks::ServerID&) override {
    return std::unexpected(kNoWorkspace);
  }
  Edited SaveEndpoint(const base::Context&, const mocks::ServerID&, mocks::Endpoint,
                      const vault::BodyChange&) override {
    return std::unexpected(kNoWorkspace);
  }
  Edited SetEndpointEnabled(const base::Context&, const mocks::ServerID&, const mocks::ID&,
                            bool) override {
    return std::unexpected(kNoWorkspace);
  }
  Edited MoveEndpoint(const base::Context&, const mocks::ServerID&, const mocks::ID&,
                      const std::string&) override {
    return std::unexpected(kNoWorkspace);
  }
  Edited DeleteEndpoint(const base::Context&, const mocks::ServerID&, const mocks::ID&) override {
    return std::unexpected(kNoWorkspace);
  }
  Edited SetFolderEnabled(const base::Context&, const mocks::ServerID&, const std::string&,
                          bool) override {
    return std::unexpected(kNoWorkspace);
  }
  Edited CreateFolder(const base::Context&, const mocks::ServerID&, const std::string&,
                      const std::string&) override {
    return std::unexpected(kNoWorkspace);
  }
  Edited RenameFolder(const base::Context&, const mocks::ServerID&, const std::string&,
                      const std::string&) override {
    return std::unexpected(kNoWorkspace);
  }
  Edited MoveFolder(const base::Context&, const mocks::ServerID&, const std::string&,
                    const std::string&) override {
    return std::unexpected(kNoWorkspace);
  }
  Edited DeleteFolder(const base::Context&, const mocks::ServerID&, const std::string&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<MockServerDraft> FromBranch(const base::Context&, const std::string&,
                                           const std::string&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<MockServerDraft> FromSelection(const base::Context&,
                                              const std::vector<EndpointRef>&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<int> FreePort() override { return std::unexpected(kNoWorkspace); }
  l10n::Result<std::string> EnsureFolders(const base::Context&, const mocks::ServerID&,
                                          const std::string&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<void> StartServer(const base::Context&, const std::shared_ptr<MockServerWorkspace>&,
                                 const mocks::ServerID&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<void> StopServer(const base::Context&, const mocks::ServerID&) override {
    return {};
  }
  l10n::Result<void> Restart(const base::Context&, const std::shared_ptr<MockServerWorkspace>&,
                             const mocks::ServerID&) override {
    return {};
  }
  bool IsRunning(const mocks::ServerID&) override { return false; }
  l10n::Result<void> StopAll(const base::Context&) override { return {}; }
  void StopForeign(const MockServerWorkspace*) override {}
  void Restore(const base::Context&) override {}
  void ResetJournal() override {}
  l10n::Result<void> Shutdown(const base::Context&) override { return {}; }
};

class NullMonitoring final : public Monitoring {
 public:
  void Start(const base::Context&, std::shared_ptr<MonitoringWorkspace>) override {}
  void Stop() override {}
  void Reload() override {}
};

class NullCertChecks final : public CertChecks {
 public:
  void Start(const base::Context&, std::shared_ptr<CertCheckWorkspace>) override {}
  void Stop() override {}
  void Resume() override {}
  void ReloadSchedule() override {}
  CertNextRun NextRun(const certcheck::SetID&) override { return {}; }
  l10n::Result<certcheck::Snapshot> Run(const base::Context&, const certcheck::SetID&) override {
    return std::unexpected(kNoWorkspace);
  }
  void Cancel(const certcheck::SetID&) override {}
  std::optional<CertCheckProgress> Progress(const certcheck::SetID&) override { return {}; }
  void SetNotifier(alert::Notifier) override {}
  l10n::Result<StoresRefresh> RefreshStores(const base::Context&) override {
    return StoresRefresh{};
  }
  void CancelRefresh() override {}
  l10n::Result<std::vector<CertSetNode>> Tree(const base::Context&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<vault::CertSetEntry> Get(const base::Context&, const certcheck::SetID&) override {
    return std::unexpected(kNoWorkspace);
  }
  vault::CertSetEntry Draft(std::string name) override {
    vault::CertSetEntry draft;
    draft.name = std::move(name);
    return draft;
  }
  l10n::Result<vault::CertSetEntry> Save(const base::Context&, std::string_view,
                                         vault::CertSetEntry) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<vault::CertSetEntry> Overwrite(const base::Context&, std::string_view,
                                              vault::CertSetEntry) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<void> Delete(const base::Context&, const certcheck::SetID&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<void> Move(const base::Context&, const certcheck::SetID&,
                          std::string_view) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<std::string> CreateFolder(const base::Context&, std::string_view,
                                         std::string_view) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<std::string> RenameFolder(const base::Context&, std::string_view,
                                         std::string_view) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<std::string> MoveFolder(const base::Context&, std::string_view,
                                       std::string_view) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<void> DeleteFolder(const base::Context&, std::string_view) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<certcheck::Snapshot> LastReport(const base::Context&,
                                               const certcheck::SetID&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<CertReportFile> ReportHTML(const base::Context&, const certcheck::SetID&) override {
    return std::unexpected(kNoWorkspace);
  }
  CertCatalog Catalog() override { return {}; }
};

class NullChainScenarios final : public ChainScenarios {
 public:
  chain::Chain Draft(std::string name) override {
    chain::Chain draft;
    draft.name = std::move(name);
    return draft;
  }
  l10n::Result<chain::Chain> Get(const base::Context&, const chain::ID&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<std::string> Locate(const base::Context&, const chain::ID&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<chain::Chain> Save(const base::Context&, const std::string&, chain::Chain) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<chain::Chain> Create(const base::Context&, const std::string&,
                                    const std::string&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<chain::Chain> Rename(const base::Context&, const chain::ID&,
                                    const std::string&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<void> Delete(const base::Context&, const chain::ID&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<void> Move(const base::Context&, const chain::ID&, const std::string&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<std::vector<ChainStep>> Steps(const base::Context&, const chain::Chain&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<std::optional<ChainAuthRequests>> AuthRequests(const base::Context&,
                                                              const chain::Chain&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<ChainAuthToken> AuthToken(const base::Context&, const chain::Chain&,
                                         const std::string&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<void> ForgetAuth(const base::Context&, const chain::ID&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<chain::Run> Run(const base::Context&, const chain::ID&, std::optional<chain::Chain>,
                               const std::string&) override {
    return std::unexpected(kNoWorkspace);
  }
  void Stop(const chain::ID&) override {}
  std::vector<chain::Run> Active() override { return {}; }
  l10n::Result<std::vector<chain::Run>> Runs(const base::Context&, const chain::ID&, int) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<std::vector<chain::Run>> LastRuns(const base::Context&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<std::vector<traffic::Summary>> RunExchanges(const base::Context&,
                                                           const chain::RunID&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<TrafficChainPlan> PlanFromTraffic(const base::Context&,
                                                 const TrafficChainRequest&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<TrafficChainCreated> CreateFromTraffic(const base::Context&,
                                                      const TrafficChainCreate&) override {
    return std::unexpected(kNoWorkspace);
  }
  void Stop() override {}
  void Resume() override {}
};

class NullContractAnalyzer final : public ContractAnalyzer {
 public:
  void Start(const base::Context&) override {}
  void Stop() override {}
  void Offer(const std::vector<traffic::Record>&) override {}
  bool ExaminesEmbeddedJSON() const override { return false; }
  traffic::EmbeddedJSON EmbeddedJSONOf(const base::Context&, const traffic::Detail&) override {
    return {};
  }
  void AnnounceEmbeddedJSON(const std::vector<traffic::EmbeddedJSONMark>&) override {}
  bool WaitLagged(const base::Context& ctx) override {
    base::SleepFor(ctx, std::chrono::hours(24 * 365));
    return false;
  }
  bool Busy() const override { return false; }
};

class NullContractHistory final : public ContractHistory {
 public:
  std::pair<ContractCheck, bool> Start(const contract::Node&) override { return {}; }
  void Stop() override {}
  std::optional<ContractCheck> Current() const override { return std::nullopt; }
  l10n::Result<void> Repair(const base::Context&) override { return {}; }
  void Close() override {}
};

class NullContractModelRefresh final : public ContractModelRefresh {
 public:
  void Run(const base::Context&) override {}
};

class NullHistoryMask final : public HistoryMask {
 public:
  void Run(const base::Context&) override {}
  void OfferEnvironmentSecrets(const base::Context&) override {}
  void Offer(const std::vector<std::string>&) override {}
  std::shared_future<void> Idle() override {
    std::promise<void> ready;
    ready.set_value();
    return ready.get_future().share();
  }
};

class NullMonitoringStore final : public MonitoringStore {
 public:
  l10n::Result<void> Close() override { return {}; }
};

class NullSessionChaos final : public SessionChaos {
 public:
  l10n::Result<void> Reload(const base::Context&) override { return {}; }
  void RestoreActiveProfile() override {}
  void RestoreMockServerChaos() override {}
  void ClearRules() override {}
  void FinishRuns() override {}
  std::optional<proxy::ChaosPlan> Plan(std::string_view, std::string_view,
                                       std::string_view) override {
    return std::nullopt;
  }
  void RepairCopies(vault::CopyRepair::Trusted, vault::CopyRepair::Report) override {}
  ChaosState State() const override { return {}; }
  std::vector<chaos::Profile> Profiles() const override { return {}; }
  std::vector<vault::Problem> Problems() const override { return {}; }
  l10n::Result<void> SetEnabled(bool) override { return {}; }
  l10n::Result<void> SetActiveProfile(const chaos::ProfileID&) override { return {}; }
  void RestartRun() override {}
  l10n::Result<void> Replay(const chaos::RunSource&, std::uint64_t,
                            const chaos::ProfileID&) override {
    return {};
  }
  l10n::Result<std::vector<ChaosRunRecord>> RunHistory(const base::Context&) override {
    return std::vector<ChaosRunRecord>{};
  }
  l10n::Result<RunStartLookup> RunStartedAt(const base::Context&) override {
    return RunStartLookup([](std::string_view, std::string_view) -> std::optional<base::Time> {
      return std::nullopt;
    });
  }
  l10n::Result<void> DeleteProfile(const base::Context&, const chaos::ProfileID&) override {
    return {};
  }
  l10n::Result<chaos::Profile> CreateProfile(const base::Context&, std::string_view) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<chaos::Profile> RenameProfile(const base::Context&, const chaos::ProfileID&,
                                             std::string_view) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<chaos::Profile> DuplicateProfile(const base::Context&,
                                                const chaos::ProfileID&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<chaos::Rule> SaveRule(const base::Context&, const chaos::ProfileID&,
                                     const chaos::Rule&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<chaos::Rule> SetRuleEnabled(const base::Context&, const chaos::ProfileID&,
                                           const chaos::RuleID&, bool) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<void> DeleteRule(const base::Context&, const chaos::ProfileID&,
                                const chaos::RuleID&) override {
    return std::unexpected(kNoWorkspace);
  }
  l10n::Result<chaos::Profile> MoveRule(const base::Context&, const chaos::ProfileID&,
                                        const chaos::RuleID&, std::int64_t) override {
    return std::unexpected(kNoWorkspace);
  }
  std::optional<mockserver::Chaos> MockServerChaos(const mocks::ServerID&, std::string_view,
                                                   std::string_view) override {
    return std::nullopt;
  }
  std::map<mocks::ServerID, MockServerChaosState> MockServerChaosStates() const override {
    return {};
  }
  l10n::Result<void> SetMockServerChaosProfile(const mocks::ServerID&,
                                               const chaos::ProfileID&) override {
    return {};
  }
  l10n::Result<void> SetMockServerChaosEnabled(const mocks::ServerID&, bool) override { return {}; }
  void RestartMockServerChaosRun(const mocks::ServerID&) override {}
  l10n::Result<void> CopyMockServerChaos(const mocks::ServerID&, const mocks::ServerID&) override {
    return {};
  }
  void ForgetMockServerChaos(const mocks::ServerID&) override {}
};

}  // namespace

template <class T>
std::unique_ptr<T> Null() {
  return std::make_unique<T>();
}

Subsystems::Subsystems()
    : mock_servers([](const MockServersDeps&) { return Null<NullMockServers>(); }),
      breakpoints([](const BreakpointDeps& deps) {
        LiveBreakpointController::Deps live;
        live.logger = deps.logger;
        live.events = deps.events;
        live.rules = deps.rules;
        return std::make_unique<LiveBreakpointController>(std::move(live));
      }),
      monitoring([](const MonitoringDeps&) { return MonitoringRoom{Null<NullMonitoring>()}; }),
      chains([](const ChainsDeps&) { return Null<NullChainScenarios>(); }),
      cert_checks([](const CertChecksDeps&) { return Null<NullCertChecks>(); }),
      updates([](const UpdatesDeps& deps) {
        return std::make_unique<Updates>(deps.deps, UpdateBuild());
      }),
      session_mocks([](const SessionMocksDeps&) { return Null<NullSessionMocks>(); }),
      session_chaos([](const SessionChaosDeps&) { return Null<NullSessionChaos>(); }),
      breakpoint_rules([](const BreakpointRulesDeps& deps) {
        return std::make_unique<SessionBreakpoints>(deps.local, deps.logger);
      }),
      chain_runs([](sqlite::Database& db) -> std::unique_ptr<chain::RunHistory> {
        return std::make_unique<sqlite::ChainRunRepository>(db);
      }),
      contract_analyzer([](const ContractAnalyzerDeps&) { return Null<NullContractAnalyzer>(); }),
      contract_history([](const ContractHistoryDeps&) { return Null<NullContractHistory>(); }),
      model_refresh(
          [](const ContractModelRefreshDeps&) { return Null<NullContractModelRefresh>(); }),
      history_mask([](const HistoryMaskDeps&) { return Null<NullHistoryMask>(); }),
      core_stores(NewCoreStores),
      monitoring_store([](sqlite::Database&) { return Null<NullMonitoringStore>(); }),
      cert_runs([](sqlite::Database& db) -> std::unique_ptr<certcheck::Snapshots> {
        return std::make_unique<sqlite::CertCheckRepository>(db);
      }),
      memory_tokens([] { return std::make_shared<chainrun::MemoryTokens>(); }),
      monitoring_retention([](const HistoryPrunerDeps&) { return std::function<void()>([] {}); }) {}

const std::shared_ptr<const Subsystems>& NullSubsystems() {
  static const auto* const kNulls =
      new std::shared_ptr<const Subsystems>(std::make_shared<const Subsystems>());
  return *kNulls;
}

}  // namespace dravo::app
