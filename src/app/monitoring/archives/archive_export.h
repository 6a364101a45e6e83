#pragma once

// Exporting monitoring setups as a workspace archive: the whole workspace, one monitor folder,
// one folder of certificate sets or one set, with the chains, requests and environments their
// monitors and folder stands refer to. A plan tells beforehand what the archive will hold, which
// environments travel without their secret values and which references point to nothing; a
// broken reference never fails an export, the archive goes without the missing item.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/monitoring/insight/monitoring_insight.h"
#include "app/shared/product.h"
#include "base/context.h"
#include "domain/archive/records.h"
#include "l10n/error.h"
#include "platform/storage/archive/zip_io.h"

namespace dravo::app {

class MonitoringWorkspace;

inline const l10n::Error kUnknownArchiveScope =
    l10n::Error::Sentinel("core.monitoring-archive.error.unknown-scope");
inline const l10n::Error kEmptyArchive =
    l10n::Error::Sentinel("core.monitoring-archive.error.empty");

inline constexpr std::string_view kArchiveScopeWorkspace = "workspace";
inline constexpr std::string_view kArchiveScopeMonitorFolder = "monitorFolder";
inline constexpr std::string_view kArchiveScopeCertificateFolder = "certificateFolder";
inline constexpr std::string_view kArchiveScopeCertificateSet = "certificateSet";

struct ArchiveScope {
  std::string kind{};  // one of the four kinds above, exactly
  std::string path{};  // folder scopes: below the store's folder; "/" at either end ignored
  std::string id{};    // "certificateSet": the set
};

// A reference to an item this workspace does not have, and who made it.
struct ArchiveMissing {
  std::string kind{};  // "chain", "request" or "environment"
  std::string id{};
  std::string by{};       // the referring item's name
  std::string by_kind{};  // "monitor", "chain" or "monitorFolder"
  friend bool operator==(const ArchiveMissing&, const ArchiveMissing&) = default;
};

struct ArchivePlan {
  std::string name{};
  std::string file_base{};  // the suggested file name without extension
  std::int64_t monitors = 0, certificate_sets = 0, chains = 0, requests = 0, environments = 0,
               folders = 0;
  // Environments whose secret values stay out, by lower-cased name (stable).
  std::vector<archive::Secret> secrets{};
  std::vector<ArchiveMissing> missing{};  // in the order met, one per kind and identifier
  archive::Scope scope{};                 // as the manifest records it
  std::vector<archive::File> files{};     // each path once, in the order added

  // Folder stands, chains, requests and environments alone make no archive.
  bool Empty() const { return monitors + certificate_sets == 0; }
};

struct ArchiveResult {
  archive::Manifest manifest{};  // as written
  std::int64_t bytes = 0;        // written to the destination
  std::string sha256{};          // of exactly those bytes
};

// Reads every file it takes (each at most 16 MiB) into the plan.
l10n::Result<ArchivePlan> PlanArchiveIn(const base::Context& ctx, MonitoringWorkspace& workspace,
                                        const ArchiveScope& scope, const ReportClock& clock);

// Plans again and streams the archive into `destination`; kEmptyArchive without a monitor or a
// certificate set. A failure leaves what was written in the destination for the caller to drop.
l10n::Result<ArchiveResult> WriteArchiveIn(const base::Context& ctx, MonitoringWorkspace& workspace,
                                           const ArchiveScope& scope, const ReportClock& clock,
                                           const Product& product,
                                           const archive::Destination& destination);

}  // namespace dravo::app
