#pragma once

// TLS certificate checks of the open workspace: runs of one set at a time per set, their
// progress, and the stop and resume around workspace switches.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/certchecks/progress.h"
#include "app/hooks/monitoring.h"
#include "base/context.h"
#include "base/time.h"
#include "domain/certcheck/snapshot.h"
#include "domain/workspace/workspace.h"
#include "l10n/error.h"

namespace dravo::vault {
class CertSets;
}  // namespace dravo::vault

namespace dravo::app {

// What the certificate checks use of an open workspace.
class CertCheckWorkspace {
 public:
  virtual workspace::Workspace Workspace() const = 0;
  // Scheduled checks run only while it is.
  virtual bool Trusted() const = 0;
  virtual vault::CertSets& CertSets() const = 0;
  // Null without a database.
  virtual certcheck::Snapshots* CertRuns() const = 0;

 protected:
  ~CertCheckWorkspace() = default;
};

struct CertChecksDeps {
  MonitoringDeps monitoring;
  std::filesystem::path stores_dir;  // saved copies of the root stores
  // The open workspace, or the no-workspace error.
  std::function<l10n::Result<std::shared_ptr<CertCheckWorkspace>>()> workspace;
};

class CertChecks {
 public:
  virtual ~CertChecks() = default;
  // Replaces the schedule by the workspace's.
  virtual void Start(const base::Context& ctx, std::shared_ptr<CertCheckWorkspace> core) = 0;
  // Refuses new runs, cancels the running ones and waits for them.
  virtual void Stop() = 0;
  // Lets runs start again.
  virtual void Resume() = 0;
  // Reads the check sets of the open workspace again.
  virtual void ReloadSchedule() = 0;
  // When the set runs on its schedule next; the zero time for none.
  virtual base::Time NextRun(const certcheck::SetID& id) = 0;

  // Checks one set of the open workspace and keeps its report.
  virtual l10n::Result<certcheck::Snapshot> Run(const base::Context& ctx,
                                                const certcheck::SetID& id) = 0;
  virtual void Cancel(const certcheck::SetID& id) = 0;
  // The last record of a running check of the open workspace.
  virtual std::optional<CertCheckProgress> Progress(const certcheck::SetID& id) = 0;
  virtual void Subscribe(CertCheckListener listener) = 0;
};

}  // namespace dravo::app
