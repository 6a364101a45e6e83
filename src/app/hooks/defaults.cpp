// The stand-ins for subsystems that are not built yet: each never blocks and never fails, so the
// runtime and the session can call them in their final order. The breakpoint controller and the
// session's breakpoint rules are real and built here from the runtime and the session.

#include "app/breakpoint_controller.h"
#include "app/hooks/breakpoint_rules.h"
#include "app/hooks/breakpoints.h"
#include "app/hooks/cert_checks.h"
#include "app/hooks/chain_runs.h"
#include "app/hooks/chains.h"
#include "app/hooks/contracts.h"
#include "app/hooks/core_stores.h"
#include "app/hooks/embedded_json.h"
#include "app/hooks/exchange_diff.h"
#include "app/hooks/history_mask.h"
#include "app/hooks/memory_tokens.h"
#include "app/hooks/mock_servers.h"
#include "app/hooks/monitoring.h"
#include "app/hooks/monitoring_pruner.h"
#include "app/hooks/monitoring_store.h"
#include "app/hooks/path_templates.h"
#include "app/hooks/session_chaos.h"
#include "app/hooks/session_mocks.h"
#include "app/hooks/traffic_retention.h"
#include "app/runtime.h"
#include "app/session.h"
#include "app/session_breakpoints.h"
#include "base/context.h"

namespace dravo::app {
namespace {

class NullMockServers final : public MockServers {
 public:
  l10n::Result<void> StopAll(const base::Context&) override { return {}; }
  void StopForeign(const Session*) override {}
  void Restore(const base::Context&) override {}
  void ResetJournal() override {}
  l10n::Result<void> Shutdown(const base::Context&) override { return {}; }
};

class NullMonitoring final : public Monitoring {
 public:
  void Start(const base::Context&, std::shared_ptr<MonitoringSession>) override {}
  void Stop() override {}
  void Reload() override {}
  void AnnouncePruned(const std::string&, std::int64_t, std::int64_t) override {}
};

class NullCertChecks final : public CertChecks {
 public:
  void Start(const base::Context&, std::shared_ptr<MonitoringSession>) override {}
  void Stop() override {}
  void Resume() override {}
  void ReloadSchedule() override {}
};

class NullChainScenarios final : public ChainScenarios {
 public:
  void Stop() override {}
  void Resume() override {}
};

class NullChainRuns final : public ChainRunHistory {
 public:
  l10n::Result<std::int64_t> SettleRuns(const base::Context&, base::Time) override { return 0; }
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
};

class NullMonitoringStore final : public MonitoringStore {
 public:
  l10n::Result<void> Close() override { return {}; }
};

class NullCoreStores final : public CoreStores {
 public:
  void RepairCopies(vault::CopyRepair::Trusted, vault::CopyRepair::Report) override {}
};

class NullSessionMocks final : public SessionMocks {
 public:
  l10n::Result<void> ReloadMocks(const base::Context&) override { return {}; }
  l10n::Result<void> ReloadCases(const base::Context&) override { return {}; }
  void RestoreActiveCase() override {}
  l10n::Result<void> ReloadMockServers(const base::Context&) override { return {}; }
  std::optional<proxy::Stub> Resolve(const proxy::StubRequest&) override { return std::nullopt; }
  void RepairCopies(vault::CopyRepair::Trusted, vault::CopyRepair::Report) override {}
  void ReportLiftedStatus(std::function<void(const std::string&, int)>) override {}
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
};

class NullTokens final : public chain::TokenStore {
 public:
  l10n::Result<chain::FoundToken> GetToken(const base::Context&, const chain::TokenKey&) override {
    return chain::FoundToken{};
  }
  l10n::Result<void> SaveToken(const base::Context&, const chain::TokenKey&,
                               const chain::Token&) override {
    return {};
  }
  l10n::Result<void> ForgetTokens(const base::Context&, std::string_view) override { return {}; }
};

}  // namespace

std::shared_ptr<chain::TokenStore> NewMemoryTokens() { return std::make_shared<NullTokens>(); }
std::unique_ptr<MockServers> NewMockServers(Runtime&) {
  return std::make_unique<NullMockServers>();
}
std::unique_ptr<BreakpointController> NewBreakpointController(Runtime& runtime) {
  LiveBreakpointController::Deps deps;
  deps.logger = runtime.Logger();
  deps.rules = [&runtime]() -> l10n::Result<std::shared_ptr<BreakpointRules>> {
    auto session = runtime.Session();
    if (!session) return std::unexpected(session.error());
    return (*session)->Breakpoints();
  };
  return std::make_unique<LiveBreakpointController>(std::move(deps));
}
std::unique_ptr<BreakpointRules> NewBreakpointRules(machine::Workspace local,
                                                    logging::Logger logger) {
  return std::make_unique<SessionBreakpoints>(std::move(local), std::move(logger));
}
std::unique_ptr<Monitoring> NewMonitoring(MonitoringDeps) {
  return std::make_unique<NullMonitoring>();
}
std::unique_ptr<CertChecks> NewCertChecks(CertChecksDeps) {
  return std::make_unique<NullCertChecks>();
}
std::unique_ptr<ChainScenarios> NewChainScenarios(Runtime&) {
  return std::make_unique<NullChainScenarios>();
}
std::unique_ptr<ChainRunHistory> NewChainRunRepository(sqlite::Database&) {
  return std::make_unique<NullChainRuns>();
}
std::unique_ptr<ContractAnalyzer> NewContractAnalyzer(ContractAnalyzerDeps) {
  return std::make_unique<NullContractAnalyzer>();
}
std::unique_ptr<ContractHistory> NewContractHistory(ContractAnalyzer&, logging::Logger,
                                                    std::function<void(const ContractCheck&)>,
                                                    base::Context) {
  return std::make_unique<NullContractHistory>();
}
std::unique_ptr<ContractModelRefresh> NewContractModelRefresh(ContractAnalyzer&, logging::Logger) {
  return std::make_unique<NullContractModelRefresh>();
}
std::unique_ptr<HistoryMask> NewHistoryMask(logging::Logger, HistoryMaskDone) {
  return std::make_unique<NullHistoryMask>();
}
std::unique_ptr<MonitoringStore> NewMonitoringRepository(sqlite::Database&) {
  return std::make_unique<NullMonitoringStore>();
}
std::function<void()> StartMonitoringRetention(MonitoringSession&, const base::Context&,
                                               logging::Logger) {
  return [] {};
}
std::unique_ptr<CoreStores> NewCoreStores(const std::filesystem::path&) {
  return std::make_unique<NullCoreStores>();
}
std::unique_ptr<SessionMocks> NewSessionMocks(SessionMocksDeps) {
  return std::make_unique<NullSessionMocks>();
}
std::unique_ptr<SessionChaos> NewSessionChaos(SessionChaosDeps) {
  return std::make_unique<NullSessionChaos>();
}
namespace {

class NullExchangeDiffer final : public ExchangeDiffer {
 public:
  l10n::Result<ExchangeDiff> Exchanges(const ComparisonSide& a, const ComparisonSide& b) override {
    ExchangeDiff diff;
    diff.partial = a.truncated || b.truncated;
    diff.same = !diff.partial && a.status_code == b.status_code && a.headers == b.headers &&
                a.body == b.body;
    if (a.binary || b.binary) {
      diff.mode = "binary";
    } else if (a.body.empty() && b.body.empty()) {
      diff.mode = "empty";
    } else {
      diff.mode = "text";
    }
    return diff;
  }
  std::optional<StructureDiff> Structure(const std::string&, const std::string&, bool) override {
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<ExchangeDiffer> NewExchangeDiffer() {
  return std::make_unique<NullExchangeDiffer>();
}

}  // namespace dravo::app
