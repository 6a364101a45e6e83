#pragma once

// The machine-local state of a workspace that the storage core reads and writes: trust, the
// active environment, the monitoring history retention and the chosen monitoring stands. Either
// kept in memory (a bare core) or in the workspace's state.json on this machine.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "l10n/error.h"
#include "platform/storage/machine/store.h"

namespace dravo::app {

// A monitoring history period: "1m", "3m", "6m", "1y", "2y" or "all".
using Retention = std::string;
inline constexpr std::string_view kDefaultRetention = "1y";
bool KnownRetention(std::string_view value);

class MonitoringState {
 public:
  virtual ~MonitoringState() = default;
  virtual std::string ActiveEnvironment() = 0;
  virtual Retention GetRetention() = 0;
  virtual l10n::Result<void> SetActiveEnvironment(const std::string& id) = 0;
  virtual l10n::Result<void> SetRetention(const Retention& retention) = 0;
  virtual l10n::Result<void> SetStandsChoice(const std::vector<std::string>& names) = 0;
  virtual std::vector<std::string> StandsChoice() = 0;
  virtual l10n::Result<void> Trust() = 0;
  virtual bool Trusted() = 0;
};

struct MonitoringStateValues {
  bool trusted = false;
  std::string active_environment;
  Retention retention{kDefaultRetention};
};

// Kept in memory only; nothing fails.
class MemoryMonitoringState final : public MonitoringState {
 public:
  explicit MemoryMonitoringState(MonitoringStateValues values) : values_(std::move(values)) {}

  std::string ActiveEnvironment() override;
  Retention GetRetention() override;
  l10n::Result<void> SetActiveEnvironment(const std::string& id) override;
  l10n::Result<void> SetRetention(const Retention& retention) override;
  l10n::Result<void> SetStandsChoice(const std::vector<std::string>& names) override;
  std::vector<std::string> StandsChoice() override;
  l10n::Result<void> Trust() override;
  bool Trusted() override;

 private:
  std::mutex mu_;
  MonitoringStateValues values_;
  std::vector<std::string> choice_;
};

// Kept in state.json: every read reads the file, every write rewrites it under the machine
// store's lock, so no copy can go stale and concurrent setters keep each other's keys.
class MachineMonitoringState final : public MonitoringState {
 public:
  explicit MachineMonitoringState(machine::Workspace local) : local_(std::move(local)) {}

  std::string ActiveEnvironment() override;
  Retention GetRetention() override;
  l10n::Result<void> SetActiveEnvironment(const std::string& id) override;
  l10n::Result<void> SetRetention(const Retention& retention) override;
  l10n::Result<void> SetStandsChoice(const std::vector<std::string>& names) override;
  std::vector<std::string> StandsChoice() override;
  l10n::Result<void> Trust() override;
  bool Trusted() override;

 private:
  l10n::Result<void> Update(const std::function<void(machine::State&)>& change);

  machine::Workspace local_;
};

}  // namespace dravo::app
