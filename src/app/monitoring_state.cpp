#include "app/monitoring_state.h"

#include <algorithm>
#include <array>

#include "domain/uptime/stands_book.h"

namespace dravo::app {

bool KnownRetention(std::string_view value) {
  static constexpr std::array<std::string_view, 6> kValues{"1m", "3m", "6m", "1y", "2y", "all"};
  return std::find(kValues.begin(), kValues.end(), value) != kValues.end();
}

std::string MemoryMonitoringState::ActiveEnvironment() {
  std::lock_guard lock(mu_);
  return values_.active_environment;
}

Retention MemoryMonitoringState::GetRetention() {
  std::lock_guard lock(mu_);
  return values_.retention;
}

l10n::Result<void> MemoryMonitoringState::SetActiveEnvironment(const std::string& id) {
  std::lock_guard lock(mu_);
  values_.active_environment = id;
  return {};
}

l10n::Result<void> MemoryMonitoringState::SetRetention(const Retention& retention) {
  std::lock_guard lock(mu_);
  values_.retention = retention;
  return {};
}

l10n::Result<void> MemoryMonitoringState::SetStandsChoice(const std::vector<std::string>& names) {
  std::lock_guard lock(mu_);
  choice_ = uptime::CleanStandsChoice(names);
  return {};
}

std::vector<std::string> MemoryMonitoringState::StandsChoice() {
  std::lock_guard lock(mu_);
  return choice_;
}

l10n::Result<void> MemoryMonitoringState::Trust() {
  std::lock_guard lock(mu_);
  values_.trusted = true;
  return {};
}

bool MemoryMonitoringState::Trusted() {
  std::lock_guard lock(mu_);
  return values_.trusted;
}

l10n::Result<void> MachineMonitoringState::Update(
    const std::function<void(machine::State&)>& change) {
  auto written = local_.Update(change);
  if (!written) return std::unexpected(written.error());
  return {};
}

std::string MachineMonitoringState::ActiveEnvironment() {
  auto read = local_.Read();
  return read.error ? std::string() : read.state.active_environment;
}

Retention MachineMonitoringState::GetRetention() {
  auto read = local_.Read();
  if (read.error || !KnownRetention(read.state.monitoring_retention)) {
    return Retention(kDefaultRetention);
  }
  return read.state.monitoring_retention;
}

l10n::Result<void> MachineMonitoringState::SetActiveEnvironment(const std::string& id) {
  return Update([&](machine::State& s) { s.active_environment = id; });
}

l10n::Result<void> MachineMonitoringState::SetRetention(const Retention& retention) {
  // The default is stored as no value, so the key only appears for a choice.
  return Update([&](machine::State& s) {
    s.monitoring_retention = retention == kDefaultRetention ? std::string() : retention;
  });
}

l10n::Result<void> MachineMonitoringState::SetStandsChoice(const std::vector<std::string>& names) {
  auto cleaned = uptime::CleanStandsChoice(names);
  return Update([&](machine::State& s) { s.monitoring_stands = cleaned; });
}

std::vector<std::string> MachineMonitoringState::StandsChoice() {
  auto read = local_.Read();
  return read.error ? std::vector<std::string>() : read.state.monitoring_stands;
}

l10n::Result<void> MachineMonitoringState::Trust() {
  return Update([](machine::State& s) { s.trusted = true; });
}

bool MachineMonitoringState::Trusted() {
  auto read = local_.Read();
  return !read.error && read.state.trusted;
}

}  // namespace dravo::app
