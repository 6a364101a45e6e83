#pragma once

// One open workspace: the storage core, the traffic recorder, the definitions the proxy consults
// per request, the contract analysis and the background workers that keep the recorded data.
// Proxy threads and service calls may still hold a session after it was swapped out; a closed
// session answers their calls with errors or does nothing.

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/chains/chain_workspace.h"
#include "app/client/client_workspace.h"
#include "app/client/run_variables.h"
#include "app/contracts/session_contracts.h"
#include "app/mockservers/mock_server_workspace.h"
#include "app/monitoring_session.h"
#include "app/session_capture.h"
#include "app/subsystems.h"
#include "app/traffic/bodies.h"
#include "app/traffic/session_traffic.h"
#include "app/traffic/traffic_monitor.h"
#include "app/traffic/traffic_retention.h"
#include "app/traffic/traffic_storage.h"
#include "base/context.h"
#include "base/event_hub.h"
#include "domain/contract/response_diff.h"
#include "domain/diff/diff.h"
#include "domain/workspace/workspace.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"
#include "platform/storage/machine/store.h"
#include "platform/storage/vault/notes.h"

namespace dravo::base {
class EventHub;
}  // namespace dravo::base
namespace dravo::sqlite {
class ContractRepository;
}  // namespace dravo::sqlite

namespace dravo::contract {
class Repository;
}  // namespace dravo::contract

namespace dravo::app {

class EmbeddedJSONBackfill;
struct ContractChange;
class PathTemplateBackfill;

// What the runtime hands to a session it opens: the machine-local handle, the logger, the hub the
// session publishes its events on, the subsystems it builds and two questions for the runtime.
struct SessionHooks {
  machine::Workspace local;
  logging::Logger logger;
  std::shared_ptr<base::EventHub> events;
  std::shared_ptr<const Subsystems> subsystems = NullSubsystems();
  std::function<bool(const traffic::ID&)> paused;
  std::function<RetentionPolicy()> retention;
};

class Session final : public MockServerWorkspace, public ClientWorkspace, public ChainWorkspace {
 public:
  // Opens the workspace and starts its workers. Fails only when the storage core does not open.
  static l10n::Result<std::shared_ptr<Session>> Open(const base::Context& ctx,
                                                     workspace::Workspace record,
                                                     SessionHooks hooks);
  // The file stores around a given core, with no recorder and no workers.
  static std::shared_ptr<Session> Build(
      std::shared_ptr<MonitoringSession> core,
      std::shared_ptr<const Subsystems> subsystems = NullSubsystems());

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // Stops and joins everything, then closes the storage core; its error is the only one.
  l10n::Result<void> Close();

  MonitoringSession& Core() const { return *core_; }
  const RecordedTraffic& Recorded() const override { return *core_; }
  bool Trusted() const override { return core_->Trusted(); }
  const std::shared_ptr<MonitoringSession>& SharedCore() const { return core_; }
  workspace::Workspace Workspace() const { return core_->Workspace(); }
  l10n::Result<workspace::Workspace> Rename(std::string_view name);

  // The recorded traffic as the user works on it, and its recorder.
  SessionTraffic& Traffic() const { return *traffic_; }
  // Which hosts the proxy intercepts.
  SessionCapture& Capture() const { return *capture_; }
  // The Markdown notes in the workspace's "notes" folder.
  vault::Notes& Notes() const override { return *notes_; }
  // The contract store, the checks of recorded history and the host comparison.
  SessionContracts& Contracts() const { return *contract_parts_; }
  // The workspace's mock rules, cases and mock-server definitions.
  SessionMocks& Mocks() const override { return *mocks_; }
  // The chaos profiles and the traffic chaos state.
  SessionChaos& Chaos() const override { return *chaos_; }
  // The breakpoint rules, edited through the breakpoint controller.
  const std::shared_ptr<BreakpointRules>& Breakpoints() const { return breakpoints_; }

  // The API client's part: run variables, environments and the history masker.
  std::string WorkspaceID() const override { return id_; }
  RunVariables& RunValues() const override { return run_variables_; }
  vault::Environments& EnvironmentStore() const override { return core_->Environments(); }
  traffic::Repository* ClientExchanges() const override { return core_->Exchanges().get(); }
  const bodyfiles::Store& BodyFiles() const override { return core_->Bodies(); }
  vault::Collections& CollectionStore() const override { return core_->Collections(); }
  l10n::Result<apiclient::Environment> SaveEnvironment(
      const base::Context& ctx, const apiclient::Environment& environment) override;
  void MaskHistory(const std::vector<std::string>& values) override;

  // The chains' part.
  vault::Collections& Collections() const override { return core_->Collections(); }
  std::shared_ptr<chain::TokenStore> ChainTokens() const override { return core_->ChainTokens(); }
  chain::RunHistory* ChainRuns() const override { return chain_runs_.get(); }
  ClientWorkspace& ClientSide() override { return *this; }
  // Ready once the history masker has nothing pending or under way (at once without one).
  std::shared_future<void> HistoryMasked() const;

 private:
  explicit Session(std::shared_ptr<MonitoringSession> core);

  void RepairCopies(const logging::Logger& logger);
  void ReportLiftedStatus(const logging::Logger& logger);
  void LoadDefinitions(const base::Context& ctx);
  void FilesChanged(const watch::Change& change);
  void HistoryMaskDone(const std::vector<std::string>& values, const std::vector<traffic::ID>& ids);
  void MendMaskedSecrets();
  // The environment secret values, for the examples the contracts keep.
  void OfferContractSecrets();
  void StartWorkers(const base::Context& ctx);
  void CloseOnce();

  // Publishes on the hook's hub; does nothing in a session that was only built.
  template <class E>
  void Publish(const E& event) const;

  std::shared_ptr<MonitoringSession> core_;
  std::unique_ptr<TrafficMonitor> monitor_;
  std::unique_ptr<SessionTraffic> traffic_;
  std::unique_ptr<SessionCapture> capture_;
  std::unique_ptr<SessionMocks> mocks_;
  std::unique_ptr<SessionChaos> chaos_;
  std::shared_ptr<BreakpointRules> breakpoints_;
  std::unique_ptr<chain::RunHistory> chain_runs_;
  std::unique_ptr<vault::Notes> notes_;
  mutable RunVariables run_variables_;
  machine::Workspace local_;
  logging::Logger logger_;
  SessionHooks hooks_;
  std::shared_ptr<const Subsystems> subsystems_;
  std::string id_;  // the workspace identifier the hooks are told

  std::stop_source stop_monitor_;
  bool workers_started_ = false;

  std::vector<std::jthread> background_;
  // Outlives the analyzer, which writes through it.
  std::unique_ptr<sqlite::ContractRepository> contracts_;
  std::unique_ptr<SessionContracts> contract_parts_;
  std::unique_ptr<ContractAnalyzer> analyzer_;
  base::Subscription analyzed_;  // the recorder's batches into the analyzer; ends before it
  std::unique_ptr<ContractHistory> history_;
  std::unique_ptr<HistoryMask> history_mask_;
  std::unique_ptr<PathTemplateBackfill> path_templates_;
  std::unique_ptr<EmbeddedJSONBackfill> embedded_json_;
  std::unique_ptr<ContractModelRefresh> model_refresh_;

  std::once_flag closing_;
  std::optional<l10n::Error> closed_;
};

}  // namespace dravo::app
