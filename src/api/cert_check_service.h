#pragma once

// The certificate checks towards the front end: the sets and their folders, the catalogue of
// platform versions, runs with their progress, the last report and its HTML page through the
// save dialog. A thin layer over the checks: it converts records, picks saving with or without
// the revision test, renews the root stores, and answers null where there is nothing to return (a
// cancelled run, a set that never ran, no check in progress, a cancelled save dialog).
//
// Events: "certcheck:progress" carries each progress record of every run and root-store
// refresh, sent from the thread that published it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/cert_check_dto.h"
#include "api/saved_files.h"
#include "base/context.h"
#include "base/event_hub.h"
#include "base/time.h"
#include "l10n/error.h"

namespace dravo::app {
class CertChecks;
}  // namespace dravo::app

namespace dravo::api {

class Broadcaster;
class FileSaver;
class Methods;

inline constexpr std::string_view kCertCheckProgressEvent = "certcheck:progress";

// The set's name made fit for a file, and the report's local day:
// "<name>-certificates-2026-03-04.html".
std::string CertReportFileName(std::string_view set_name, base::Time checked_at);

class CertCheckService {
 public:
  // Listens on the hub for the progress of runs and refreshes as long as it lives. `saver` may be
  // null: then ExportHTML fails.
  CertCheckService(app::CertChecks& checks, base::EventHub& events, Broadcaster& broadcast,
                   FileSaver* saver);

  static constexpr std::string_view kServiceName = "CertCheckService";
  void Bind(Methods& methods);

  // Empty without a workspace.
  l10n::Result<std::vector<CertSetNodeDTO>> Tree(const base::Context& ctx) const;
  l10n::Result<CertSetDTO> Get(const base::Context& ctx, const std::string& id) const;
  CertSetDTO Draft() const;
  l10n::Result<CertSetDTO> Save(const base::Context& ctx, const std::string& folder,
                                const CertSetDTO& set, bool overwrite) const;
  l10n::Result<void> Delete(const base::Context& ctx, const std::string& id) const;
  l10n::Result<void> Move(const base::Context& ctx, const std::string& id,
                          const std::string& folder) const;
  l10n::Result<std::string> CreateFolder(const base::Context& ctx, const std::string& parent,
                                         const std::string& name) const;
  l10n::Result<std::string> RenameFolder(const base::Context& ctx, const std::string& folder,
                                         const std::string& name) const;
  l10n::Result<std::string> MoveFolder(const base::Context& ctx, const std::string& folder,
                                       const std::string& parent) const;
  l10n::Result<void> DeleteFolder(const base::Context& ctx, const std::string& folder) const;
  CertCatalogDTO Catalog() const;
  // Returns when the run has ended; null when it was cancelled.
  l10n::Result<std::optional<CertSnapshotDTO>> Run(const base::Context& ctx,
                                                   const std::string& id) const;
  void Cancel(const std::string& id) const;
  void CancelRefresh() const;
  std::optional<CertCheckProgressDTO> Progress(const std::string& id) const;
  // Null for a set that never ran.
  l10n::Result<std::optional<CertSnapshotDTO>> LastReport(const base::Context& ctx,
                                                          const std::string& id) const;
  // Downloads every root store again; returns when the refresh has ended.
  l10n::Result<CertStoresRefreshDTO> RefreshStores(const base::Context& ctx) const;
  // Null when the dialog was cancelled.
  l10n::Result<std::optional<SavedFile>> ExportHTML(const base::Context& ctx,
                                                    const std::string& id) const;

 private:
  app::CertChecks& checks_;
  FileSaver* saver_;
  base::Subscription progress_;
};

}  // namespace dravo::api
