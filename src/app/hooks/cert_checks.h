#pragma once

// TLS certificate checks of the open workspace: runs of one set at a time per set, their
// progress (published as `CertCheckProgress` on the runtime's hub, with the root-store
// refreshes'), the stop and resume around workspace switches, and the operations on the sets that
// run no check. Every operation on sets fails with the no-workspace error without an open
// workspace, but Draft, Catalog and the root-store refresh, which need none.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/certchecks/progress.h"
#include "app/certchecks/records.h"
#include "app/certchecks/refresh.h"
#include "app/monitoring/monitoring.h"
#include "base/context.h"
#include "base/time.h"
#include "domain/alert/alert.h"
#include "domain/certcheck/snapshot.h"
#include "domain/workspace/workspace.h"
#include "l10n/error.h"
#include "platform/storage/vault/cert_sets.h"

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
  // When the set runs on its schedule next and why; the zero time for none.
  virtual CertNextRun NextRun(const certcheck::SetID& id) = 0;

  // Checks one set of the open workspace and keeps its report.
  virtual l10n::Result<certcheck::Snapshot> Run(const base::Context& ctx,
                                                const certcheck::SetID& id) = 0;
  virtual void Cancel(const certcheck::SetID& id) = 0;
  // The last record of a running check of the open workspace.
  virtual std::optional<CertCheckProgress> Progress(const certcheck::SetID& id) = 0;
  // Where the alerts of scheduled checks whose results got worse go; none for null.
  virtual void SetNotifier(alert::Notifier notifier) = 0;

  // Downloads every root store of the catalogues again, one refresh at a time; fails only with
  // kStoresBusy while another runs. Needs no workspace, and a workspace closing does not stop it.
  virtual l10n::Result<StoresRefresh> RefreshStores(const base::Context& ctx) = 0;
  // Does nothing when no refresh runs.
  virtual void CancelRefresh() = 0;

  // The folders and sets with their last results, in the store's order.
  virtual l10n::Result<std::vector<CertSetNode>> Tree(const base::Context& ctx) = 0;
  virtual l10n::Result<vault::CertSetEntry> Get(const base::Context& ctx,
                                                const certcheck::SetID& id) = 0;
  // An unsaved set with the defaults of a new one.
  virtual vault::CertSetEntry Draft(std::string name) = 0;
  // Refused when the file changed since the entry was read.
  virtual l10n::Result<vault::CertSetEntry> Save(const base::Context& ctx, std::string_view folder,
                                                 vault::CertSetEntry entry) = 0;
  // Save without the revision test.
  virtual l10n::Result<vault::CertSetEntry> Overwrite(const base::Context& ctx,
                                                      std::string_view folder,
                                                      vault::CertSetEntry entry) = 0;
  // With its running check and its stored report.
  virtual l10n::Result<void> Delete(const base::Context& ctx, const certcheck::SetID& id) = 0;
  virtual l10n::Result<void> Move(const base::Context& ctx, const certcheck::SetID& id,
                                  std::string_view folder) = 0;
  virtual l10n::Result<std::string> CreateFolder(const base::Context& ctx, std::string_view parent,
                                                 std::string_view name) = 0;
  virtual l10n::Result<std::string> RenameFolder(const base::Context& ctx, std::string_view folder,
                                                 std::string_view name) = 0;
  virtual l10n::Result<std::string> MoveFolder(const base::Context& ctx, std::string_view folder,
                                               std::string_view parent) = 0;
  // With everything in it, the running checks of its sets and their stored reports.
  virtual l10n::Result<void> DeleteFolder(const base::Context& ctx, std::string_view folder) = 0;
  // The stored report with its body.
  virtual l10n::Result<certcheck::Snapshot> LastReport(const base::Context& ctx,
                                                       const certcheck::SetID& id) = 0;
  // The stored report as a self-contained HTML page.
  virtual l10n::Result<CertReportFile> ReportHTML(const base::Context& ctx,
                                                  const certcheck::SetID& id) = 0;
  virtual CertCatalog Catalog() = 0;
};

}  // namespace dravo::app
