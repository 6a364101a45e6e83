// Start-up recovery after an installed update: confirming the new version, or rolling back to
// the previous one at its third start without a confirmation.

#include <system_error>

#include "app/updates/updates.h"

namespace dravo::updates {

using l10n::Error;

const Error kForeignRecord = Error::Sentinel("core.updates.error.foreign-install-record");

Recovered Updates::Recover() {
  auto read = updater::ReadPending(deps_.pending);
  if (!read) {
    deps_.logger.Error("read update install record", {{"error", read.error().Message()}});
    (void)updater::RemovePending(deps_.pending);
    return Recovered::kNothing;
  }
  if (!*read) return Recovered::kNothing;
  updater::Pending record = **read;
  // Only this program and its own backup sibling are ever renamed or deleted: a record naming
  // other paths is not acted on.
  auto located = deps_.locate();
  if (!located || !record.Names(*located)) {
    deps_.logger.Error("read update install record", {{"error", kForeignRecord.Message()}});
    (void)updater::RemovePending(deps_.pending);
    return Recovered::kNothing;
  }
  if (record.to != deps_.version) {
    AcceptRollback(record);
    return Recovered::kNothing;
  }
  record.launches += 1;
  if (record.launches > 2) return Rollback(std::move(record));
  if (auto written = updater::WritePending(deps_.pending, record); !written)
    deps_.logger.Error("write update install record", {{"error", written.error().Message()}});
  {
    std::lock_guard lock(mu_);
    launched_ = record;
  }
  {
    std::lock_guard lock(confirm_mu_);
    confirm_pending_ = true;
  }
  confirm_ = std::jthread([this](std::stop_token stop) {
    std::unique_lock lock(confirm_mu_);
    confirm_cv_.wait_for(lock, stop, deps_.confirm_after, [] { return false; });
    if (stop.stop_requested() || !confirm_pending_) return;
    confirm_pending_ = false;
    lock.unlock();
    std::optional<updater::Pending> pending;
    {
      std::lock_guard state_lock(mu_);
      pending = std::exchange(launched_, std::nullopt);
    }
    if (pending) ConfirmLaunch(*pending);
  });
  return Recovered::kConfirming;
}

void Updates::ConfirmLaunch(const updater::Pending& record) {
  std::error_code ec;
  std::filesystem::remove_all(record.backup, ec);
  if (ec)
    deps_.logger.Warn("delete previous version",
                      {{"error", Error::Os("remove", record.backup, ec.value()).Message()}});
  if (auto removed = updater::RemovePending(deps_.pending); !removed)
    deps_.logger.Warn("delete update install record", {{"error", removed.error().Message()}});
  deps_.logger.Info("update confirmed", {{"from", record.from}, {"to", record.to}});
  Apply(
      [&](UpdateState& s) {
        s.outcome = UpdateOutcome{.kind = "installed", .from = record.from, .version = record.to};
      },
      false);
}

Recovered Updates::Rollback(updater::Pending record) {
  deps_.logger.Error("new version failed to start, rolling back",
                     {{"from", record.from},
                      {"to", record.to},
                      {"launches", std::to_string(record.launches - 1)}});
  const updater::Installation target = record.Target();
  if (auto restored = target.Restore(record.backup); !restored) {
    deps_.logger.Error("restore previous version", {{"error", restored.error().Message()}});
    (void)updater::RemovePending(deps_.pending);
    return Recovered::kNothing;
  }
  if (auto written = updater::WritePending(deps_.pending, record); !written)
    deps_.logger.Error("write rollback record", {{"error", written.error().Message()}});
  if (auto started = LaunchSuccessor(target); !started) {
    deps_.logger.Error("start previous version", {{"error", started.error().Message()}});
    return Recovered::kNothing;
  }
  return Recovered::kRestarted;
}

void Updates::AcceptRollback(const updater::Pending& record) {
  (void)updater::RemovePending(deps_.pending);
  if (record.from != deps_.version) return;
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(record.backup, ec)))
    std::filesystem::remove_all(record.backup, ec);
  if (deps_.settings != nullptr) {
    auto saved =
        deps_.settings->Update([&](config::Config& c) { c.updates.skipped_version = record.to; });
    if (!saved) deps_.logger.Warn("mark failed version", {{"error", saved.error().Message()}});
  }
  deps_.logger.Warn("previous version running after failed update", {{"failed", record.to}});
  Apply(
      [&](UpdateState& s) {
        s.outcome =
            UpdateOutcome{.kind = "rolled-back", .from = record.to, .version = deps_.version};
      },
      false);
}

}  // namespace dravo::updates
