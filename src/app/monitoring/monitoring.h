#pragma once

// The monitoring engine and the certificate checks run schedules of the open workspace. The
// engine is handed the parts of the workspace it checks in; the storage core implements them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/shared/product.h"
#include "base/context.h"
#include "base/time.h"
#include "domain/workspace/workspace.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"
#include "platform/network/dialer.h"

namespace dravo::base {
class EventHub;
}  // namespace dravo::base

namespace dravo::chain {
class TokenStore;
}  // namespace dravo::chain
namespace dravo::egress {
class Policy;
}  // namespace dravo::egress
namespace dravo::traffic {
class Repository;
}  // namespace dravo::traffic
namespace dravo::uptime {
class HistoryReads;
class HistoryUpkeep;
class MonitorShapes;
class ReportSource;
class Repository;
}  // namespace dravo::uptime
namespace dravo::vault {
class CertSets;
class Collections;
class Environments;
class Monitors;
}  // namespace dravo::vault

namespace dravo::app {

class RecordedTraffic;

// What the monitoring engine uses of an open workspace.
class MonitoringWorkspace {
 public:
  virtual workspace::Workspace Workspace() const = 0;
  // Scheduled checks run only while it is.
  virtual bool Trusted() const = 0;
  virtual vault::Monitors& Monitors() const = 0;
  virtual vault::Environments& Environments() const = 0;
  virtual vault::Collections& Collections() const = 0;
  // The certificate sets, which archives carry beside the monitors.
  virtual vault::CertSets& CertSets() const = 0;
  // The traffic store the checks' exchanges go to; null without a database.
  virtual traffic::Repository* CheckExchanges() const = 0;
  // The monitoring history and the stored response models; null without a database.
  virtual uptime::Repository* Checks() const = 0;
  virtual uptime::MonitorShapes* Shapes() const = 0;
  // Machine-local: the environment the user made active (empty when none is), and the stands
  // last chosen for stand runs (stored without empty and repeated identifiers).
  virtual std::string ActiveEnvironment() const = 0;
  virtual std::vector<std::string> StandsChoice() const = 0;
  virtual l10n::Result<void> SetStandsChoice(const std::vector<std::string>& ids) = 0;
  // Machine-local too: how long the monitoring history is kept ("1y" and the like).
  virtual std::string MonitoringRetention() const = 0;
  virtual l10n::Result<void> SetMonitoringRetention(const std::string& retention) = 0;
  // The recorded traffic monitors are drawn from (null without one).
  virtual const RecordedTraffic* Recorded() const { return nullptr; }
  // The monitoring history as chain insight reads it; null without a database.
  virtual uptime::ReportSource* Reports() const { return nullptr; }
  // The history's further reads (found, changed and shaped checks, rollups) and its upkeep
  // (pruning, size); null without a database.
  virtual uptime::HistoryReads* History() const { return nullptr; }
  virtual uptime::HistoryUpkeep* Upkeep() const { return nullptr; }
  // Sign-in tokens of chain monitors, shared with the chain runs of the workspace; null keeps
  // none.
  virtual std::shared_ptr<chain::TokenStore> ChainTokens() const = 0;

 protected:
  ~MonitoringWorkspace() = default;
};

struct MonitoringDeps {
  logging::Logger logger;
  std::function<base::Time()> now;
  // The runtime's events (files changed, monitoring history pruned).
  std::shared_ptr<base::EventHub> events;
  Product product;
  // The open workspace as monitoring edits it; the no-workspace error without one.
  std::function<l10n::Result<std::shared_ptr<MonitoringWorkspace>>()> workspace{};
  // Who edits through the call's context; blank or unset: edits are not recorded.
  std::function<std::string(const base::Context&)> editor{};
  // Keeps who last changed monitors ("monitor") or monitor folders ("monitorFolder"), for
  // archive imports; unset records nothing.
  std::function<l10n::Result<void>(const base::Context&, std::string_view kind,
                                   const std::vector<std::string>& ids, std::string_view editor,
                                   base::Time at)>
      record_editor{};
  // Where outbound checks may connect; none allows every address.
  std::shared_ptr<const egress::Policy> egress;
  // How outbound checks resolve names; empty: the system resolver.
  network::Resolver resolver;
};

class MonitoringEngine;

class Monitoring {
 public:
  virtual ~Monitoring() = default;
  // Stops any previous schedule and starts the workspace's.
  virtual void Start(const base::Context& ctx, std::shared_ptr<MonitoringWorkspace> core) = 0;
  // Stops the schedule and waits for its work.
  virtual void Stop() = 0;
  // Reads the monitors of the open workspace again.
  virtual void Reload() = 0;
};

// What the runtime is given for the room: the room it starts and stops and, when the room is the
// engine, the engine itself, which the runtime hands to the page's services; none for a stand-in.
struct MonitoringRoom {
  std::unique_ptr<Monitoring> room;
  MonitoringEngine* engine = nullptr;
};

}  // namespace dravo::app
