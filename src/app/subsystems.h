#pragma once

// The subsystems the runtime and its workspace sessions are built with, given to the runtime at
// start-up (`Runtime::Bootstrap`) rather than chosen at link time. Each factory takes the narrow
// record of what its subsystem needs; a default-built record holds stand-ins that never block
// and never fail, so a test replaces only the factory it exercises:
//
//   Subsystems subsystems;
//   subsystems.mock_servers = [](const MockServersDeps& deps) { return MakeMine(deps); };
//   auto runtime = Runtime::Bootstrap(false, std::move(subsystems));

#include <filesystem>
#include <functional>
#include <memory>

#include "base/context.h"
#include "platform/logging/logging.h"

namespace dravo::sqlite {
class Database;
}  // namespace dravo::sqlite
namespace dravo::chain {
class RunHistory;
class TokenStore;
}  // namespace dravo::chain
namespace dravo::certcheck {
class Snapshots;
}  // namespace dravo::certcheck
namespace dravo::updates {
class Updates;
}  // namespace dravo::updates

namespace dravo::app {

class BreakpointController;
class BreakpointRules;
class CertChecks;
class ChainScenarios;
class ContractAnalyzer;
class ContractHistory;
class ContractModelRefresh;
class CoreStores;
class HistoryMask;
class MockServers;
class Monitoring;
class MonitoringStore;
class SessionChaos;
class SessionMocks;
using Updates = updates::Updates;
struct BreakpointDeps;
struct BreakpointRulesDeps;
struct CertChecksDeps;
struct ChainsDeps;
struct ContractAnalyzerDeps;
struct ContractHistoryDeps;
struct ContractModelRefreshDeps;
struct HistoryMaskDeps;
struct HistoryPrunerDeps;
struct MockServersDeps;
struct MonitoringDeps;
struct MonitoringRoom;
struct SessionChaosDeps;
struct SessionMocksDeps;
struct UpdatesDeps;

template <class T, class Deps>
using Factory = std::function<std::unique_ptr<T>(const Deps&)>;

struct Subsystems {
  // Every factory builds the stand-in.
  Subsystems();

  // Built once by the runtime, in this order.
  Factory<MockServers, MockServersDeps> mock_servers;
  Factory<BreakpointController, BreakpointDeps> breakpoints;
  // The monitoring room and, when it is one, its engine, which the runtime hands out.
  std::function<MonitoringRoom(const MonitoringDeps&)> monitoring;
  Factory<ChainScenarios, ChainsDeps> chains;
  Factory<CertChecks, CertChecksDeps> cert_checks;
  Factory<Updates, UpdatesDeps> updates;

  // Built by each workspace session.
  Factory<SessionMocks, SessionMocksDeps> session_mocks;
  Factory<SessionChaos, SessionChaosDeps> session_chaos;
  Factory<BreakpointRules, BreakpointRulesDeps> breakpoint_rules;
  std::function<std::unique_ptr<chain::RunHistory>(sqlite::Database&)> chain_runs;
  Factory<ContractAnalyzer, ContractAnalyzerDeps> contract_analyzer;
  Factory<ContractHistory, ContractHistoryDeps> contract_history;
  Factory<ContractModelRefresh, ContractModelRefreshDeps> model_refresh;
  Factory<HistoryMask, HistoryMaskDeps> history_mask;

  // Built by each storage core.
  std::function<std::unique_ptr<CoreStores>(const std::filesystem::path& directory)> core_stores;
  std::function<std::unique_ptr<MonitoringStore>(sqlite::Database&)> monitoring_store;
  // The last report of each certificate set.
  std::function<std::unique_ptr<certcheck::Snapshots>(sqlite::Database&)> cert_runs;
  // The chain tokens of a core opened without machine-local state.
  std::function<std::shared_ptr<chain::TokenStore>()> memory_tokens;
  // Starts the pruner of monitoring history; gives the function that stops it and waits.
  std::function<std::function<void()>(const HistoryPrunerDeps&)> monitoring_retention;
};

// One shared record of stand-ins, for the sessions and cores built without a runtime.
const std::shared_ptr<const Subsystems>& NullSubsystems();

}  // namespace dravo::app
