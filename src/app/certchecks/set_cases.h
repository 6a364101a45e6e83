#pragma once

// The certificate-set operations of the open workspace that run no check: the tree with the last
// results, reading, drafting, saving, deleting and moving sets, their folders, and the last
// report as it is stored and as a page. They keep no state: each call acts on the workspace
// open at that moment, and a set's removal also ends its running check and its stored report.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/certchecks/records.h"
#include "app/hooks/cert_checks.h"
#include "app/monitoring/monitoring.h"
#include "base/context.h"
#include "domain/certcheck/set.h"
#include "domain/certcheck/snapshot.h"
#include "l10n/error.h"
#include "platform/storage/vault/cert_sets.h"

namespace dravo::app {

// "core.certchecks-scenarios.error.no-report"
extern const l10n::Error kCertNoReport;
// "core.certchecks-scenarios.error.report-stale"
extern const l10n::Error kCertReportStale;
// "couldn't read the certificate report: cause".
l10n::Error CertReadReportError(const l10n::Error& cause);

// Who editing a set is recorded under.
inline constexpr std::string_view kEditedCertSet = "certificateSet";

// What the operations need of the certificate checks beside the workspace.
struct CertSetCasesDeps {
  const MonitoringDeps* monitoring = nullptr;  // logger, clock, product and editor record
  std::function<l10n::Result<std::shared_ptr<CertCheckWorkspace>>()> workspace;
  // The set identifiers with a check in progress in the workspace.
  std::function<std::set<std::string>(std::string_view workspace)> running;
  // Cancels the sets' checks in the workspace and waits for them, 5 s in all at most.
  std::function<void(std::string_view workspace, const std::vector<certcheck::SetID>& ids)>
      cancel_and_wait;
  std::function<void()> reload_schedule;
  std::function<CertNextRun(const certcheck::SetID&)> next_run;
};

class CertSetCases {
 public:
  explicit CertSetCases(CertSetCasesDeps deps) : deps_(std::move(deps)) {}

  // A workspace without certificate-check folder has an empty tree.
  l10n::Result<std::vector<CertSetNode>> Tree(const base::Context& ctx) const;
  l10n::Result<vault::CertSetEntry> Get(const base::Context& ctx, const certcheck::SetID& id) const;
  // A new set under a fresh identifier, in no store yet.
  static vault::CertSetEntry Draft(std::string name);
  // Refused when the file changed since the entry's revision was read.
  l10n::Result<vault::CertSetEntry> Save(const base::Context& ctx, std::string_view folder,
                                         vault::CertSetEntry entry) const;
  l10n::Result<vault::CertSetEntry> Overwrite(const base::Context& ctx, std::string_view folder,
                                              vault::CertSetEntry entry) const;
  l10n::Result<void> Delete(const base::Context& ctx, const certcheck::SetID& id) const;
  l10n::Result<void> Move(const base::Context& ctx, const certcheck::SetID& id,
                          std::string_view folder) const;
  l10n::Result<std::string> CreateFolder(const base::Context& ctx, std::string_view parent,
                                         std::string_view name) const;
  l10n::Result<std::string> RenameFolder(const base::Context& ctx, std::string_view folder,
                                         std::string_view name) const;
  l10n::Result<std::string> MoveFolder(const base::Context& ctx, std::string_view folder,
                                       std::string_view parent) const;
  // With the sets in it and below it, their checks and their stored reports.
  l10n::Result<void> DeleteFolder(const base::Context& ctx, std::string_view folder) const;
  // With its body; kNoSnapshot when the set never ran.
  l10n::Result<certcheck::Snapshot> LastReport(const base::Context& ctx,
                                               const certcheck::SetID& id) const;
  l10n::Result<CertReportFile> ReportHTML(const base::Context& ctx,
                                          const certcheck::SetID& id) const;

 private:
  l10n::Result<vault::CertSetEntry> Store(const base::Context& ctx, std::string_view folder,
                                          vault::CertSetEntry entry, bool check_revision) const;
  void RecordEditor(const base::Context& ctx, const certcheck::SetID& id) const;
  std::vector<CertSetNode> Nodes(const std::vector<certcheck::Node>& nodes,
                                 const std::map<certcheck::SetID, certcheck::Snapshot>& headlines,
                                 const std::set<std::string>& running) const;

  CertSetCasesDeps deps_;
};

}  // namespace dravo::app
