#pragma once

// The certificate checks as the front end sees them: sets for the editor, the tree of sets with
// their last results, the platform catalogue, progress records and stored reports. Times are
// RFC 3339 text, the zero time the empty text; lists are never null.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/certchecks/progress.h"
#include "app/certchecks/records.h"
#include "app/certchecks/refresh.h"
#include "base/json.h"
#include "domain/certcheck/snapshot.h"
#include "l10n/error.h"
#include "platform/certcheck/report.h"
#include "platform/storage/vault/cert_sets.h"

namespace dravo::api {

struct CertHostDTO {
  std::string host;
  int port = 0;
  std::string purpose;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("host", &CertHostDTO::host), Member("port", &CertHostDTO::port),
                      Member("purpose", &CertHostDTO::purpose)};
  }
};

struct CertScheduleDTO {
  std::string every;  // "day" or "week"
  std::string at;     // "HH:MM"
  int weekday = 0;    // ISO, 1 = Monday; 0 for daily runs

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("every", &CertScheduleDTO::every), Member("at", &CertScheduleDTO::at),
                      Member("weekday", &CertScheduleDTO::weekday)};
  }
};

struct CertSetDTO {
  std::string id;
  std::string name;
  std::string folder;
  std::string description;
  std::vector<CertHostDTO> hosts;
  int min_android_api = 0;
  std::string min_ios;
  int expiry_warn_days = 0;
  std::optional<CertScheduleDTO> schedule;
  std::string next_run_at;      // filled by Get and Save only
  std::string next_run_reason;  // of app::CertNextRun
  std::string revision;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using S = CertSetDTO;
    return std::tuple{Member("id", &S::id),
                      Member("name", &S::name),
                      Member("folder", &S::folder),
                      Member("description", &S::description),
                      Member("hosts", &S::hosts),
                      Member("minAndroidApi", &S::min_android_api),
                      Member("minIos", &S::min_ios),
                      Member("expiryWarnDays", &S::expiry_warn_days),
                      Member("schedule", &S::schedule),
                      Member("nextRunAt", &S::next_run_at),
                      Member("nextRunReason", &S::next_run_reason),
                      Member("revision", &S::revision)};
  }
};

struct CertSetNodeDTO {
  std::string id;
  std::string kind;  // "set" or "folder"
  std::string name;
  std::string path;
  int host_count = 0;
  bool checked = false;  // a report is stored
  std::string checked_at;
  std::string tone;
  std::string headline;
  bool stale = false;  // the stored report has another format version
  bool running = false;
  std::optional<CertScheduleDTO> schedule;
  std::string next_run_at;
  std::string next_run_reason;
  std::vector<CertSetNodeDTO> children;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using N = CertSetNodeDTO;
    return std::tuple{Member("id", &N::id),
                      Member("kind", &N::kind),
                      Member("name", &N::name),
                      Member("path", &N::path),
                      Member("hostCount", &N::host_count),
                      Member("checked", &N::checked),
                      Member("checkedAt", &N::checked_at),
                      Member("tone", &N::tone),
                      Member("headline", &N::headline),
                      Member("stale", &N::stale),
                      Member("running", &N::running),
                      Member("schedule", &N::schedule),
                      Member("nextRunAt", &N::next_run_at),
                      Member("nextRunReason", &N::next_run_reason),
                      Member("children", &N::children)};
  }
};

struct CertPlatformVersionDTO {
  std::string name;
  int api = 0;
  std::string label;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("name", &CertPlatformVersionDTO::name),
                      Member("api", &CertPlatformVersionDTO::api),
                      Member("label", &CertPlatformVersionDTO::label)};
  }
};

// The versions and the defaults and limits of a set, as the editor offers them.
struct CertCatalogDTO {
  std::vector<CertPlatformVersionDTO> android;
  std::vector<CertPlatformVersionDTO> ios;
  int default_android_api = 0;
  std::string default_ios;
  int default_expiry_warn_days = 0;
  int max_expiry_warn_days = 0;
  int max_hosts = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using C = CertCatalogDTO;
    return std::tuple{Member("android", &C::android),
                      Member("ios", &C::ios),
                      Member("defaultAndroidApi", &C::default_android_api),
                      Member("defaultIos", &C::default_ios),
                      Member("defaultExpiryWarnDays", &C::default_expiry_warn_days),
                      Member("maxExpiryWarnDays", &C::max_expiry_warn_days),
                      Member("maxHosts", &C::max_hosts)};
  }
};

struct CertCheckProgressDTO {
  std::string workspace_id;
  std::string set_id;  // empty for a root-store refresh
  std::string trigger;
  std::string stage;
  bool running = false;
  std::int64_t hosts_done = 0;
  std::int64_t hosts_total = 0;
  std::int64_t stores_done = 0;
  std::int64_t stores_total = 0;
  double fraction = 0;
  std::string text;
  std::string error;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using P = CertCheckProgressDTO;
    return std::tuple{Member("workspaceId", &P::workspace_id),
                      Member("setId", &P::set_id),
                      Member("trigger", &P::trigger),
                      Member("stage", &P::stage),
                      Member("running", &P::running),
                      Member("hostsDone", &P::hosts_done),
                      Member("hostsTotal", &P::hosts_total),
                      Member("storesDone", &P::stores_done),
                      Member("storesTotal", &P::stores_total),
                      Member("fraction", &P::fraction),
                      Member("text", &P::text),
                      Member("error", &P::error)};
  }
};

// The report goes to the front end key for key as it is stored, so the record is its own
// transfer object.
using CertReportDTO = certcheck::Report;

struct CertSnapshotDTO {
  std::string set_id;
  std::string checked_at;
  bool stale = false;
  std::optional<CertReportDTO> report;  // null when stale

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("setId", &CertSnapshotDTO::set_id),
                      Member("checkedAt", &CertSnapshotDTO::checked_at),
                      Member("stale", &CertSnapshotDTO::stale),
                      Member("report", &CertSnapshotDTO::report)};
  }
};

struct CertStoreFailureDTO {
  std::string label;
  std::string error;
  std::string cached_at;  // empty when no saved copy is in use

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("label", &CertStoreFailureDTO::label),
                      Member("error", &CertStoreFailureDTO::error),
                      Member("cachedAt", &CertStoreFailureDTO::cached_at)};
  }
};

// A root-store refresh as one line with its tone; the stores not renewed are listed one entry
// per reason only when one line cannot say it.
struct CertStoresRefreshDTO {
  std::int64_t loaded = 0;
  std::int64_t total = 0;
  bool canceled = false;
  std::vector<CertStoreFailureDTO> failed;
  std::string tone;
  std::string text;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using R = CertStoresRefreshDTO;
    return std::tuple{Member("loaded", &R::loaded),     Member("total", &R::total),
                      Member("canceled", &R::canceled), Member("failed", &R::failed),
                      Member("tone", &R::tone),         Member("text", &R::text)};
  }
};

// "couldn't read the certificate report: cause".
l10n::Error CertReadReportDTOError(const l10n::Error& cause);

// Without nextRunAt.
CertSetDTO ToCertSetDTO(const vault::CertSetEntry& entry);
CertSetDTO WithNextRun(CertSetDTO dto, const app::CertNextRun& next);
vault::CertSetEntry FromCertSetDTO(const CertSetDTO& dto);
std::vector<CertSetNodeDTO> ToCertSetNodeDTOs(const std::vector<app::CertSetNode>& nodes);
CertCatalogDTO ToCertCatalogDTO(const app::CertCatalog& catalog);
CertCheckProgressDTO ToCertCheckProgressDTO(const app::CertCheckProgress& progress);
CertStoresRefreshDTO ToCertStoresRefreshDTO(const app::StoresRefresh& refresh);
// Decodes the stored report of the current format; an undecodable one is the read error.
l10n::Result<CertSnapshotDTO> ToCertSnapshotDTO(const certcheck::Snapshot& snapshot);

}  // namespace dravo::api
