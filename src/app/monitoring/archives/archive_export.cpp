/*
 * Gathers monitors, certificate sets and what they refer to into a plan, and streams such a plan
 * out as an archive. ArchiveCollector walks the stores for the chosen scope; files enter the plan
 * through Add, which drops paths already taken and keeps the counts, while references to absent
 * items are noted and the walk goes on. Writing plans afresh, refuses a plan with nothing to
 * monitor or check, and measures the bytes on their way to the destination. The MonitoringArchives
 * methods open the workspace and hand it to the free functions together with a clock.
 */
#include "app/monitoring/archives/archive_export.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "app/monitoring/archives/monitoring_archives.h"
#include "app/monitoring/monitoring.h"
#include "base/utf8.h"
#include "domain/apiclient/errors.h"
#include "domain/archive/paths.h"
#include "domain/certcheck/errors.h"
#include "domain/uptime/errors.h"
#include "domain/uptime/node.h"
#include "domain/uptime/report_period.h"
#include "l10n/lang.h"
#include "platform/storage/archive/counted_destination.h"
#include "platform/storage/vault/cert_sets.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/errors.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::app {
namespace {

using l10n::Result;

constexpr std::string_view kAllMonitorsKey = "core.monitoring-report.all-monitors";
constexpr std::string_view kAllCertificateSetsKey = "core.monitoring-archive.all-certificate-sets";
constexpr std::string_view kFileBaseKey = "core.monitoring-archive.file-base";

// Returns a view into the argument, so the caller's string must outlive it. "/api/eu/" gives
// "api/eu", and "//" gives the empty path, which stands for the whole tree.
std::string_view TrimSlashes(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The last element of a folder path; the fallback's text for the whole tree.
std::string ArchiveFolderName(std::string_view path, std::string_view fallback_key) {
  if (path.empty()) return l10n::T(fallback_key);
  return archive::FolderName(path);
}

// Compares whole paths exactly, so the path must already be trimmed. Nodes of other kinds are
// skipped together with anything below them.
bool HasCertificateFolder(const std::vector<certcheck::Node>& nodes, std::string_view path) {
  for (const certcheck::Node& node : nodes) {
    if (node.kind != certcheck::kNodeFolder) continue;
    if (node.path == path || HasCertificateFolder(node.children, path)) return true;
  }
  return false;
}

std::string DayText(const ReportClock& clock) {
  // The day number counts from 1970-01-01: 0 prints as 1970-01-01 and 31 as 1970-02-01.
  const std::chrono::year_month_day day{
      std::chrono::sys_days(std::chrono::days(uptime::CivilDay(clock.zone, clock.now)))};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()),
                     static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
}

// Walks the stores for one plan: the items of the scope, then what they refer to, each archive
// path once.
class ArchiveCollector {
 public:
  ArchiveCollector(const base::Context& ctx, MonitoringWorkspace& workspace, ArchivePlan& plan)
      : ctx_(ctx), workspace_(workspace), plan_(plan) {}

  // The branches set the plan's name and scope before collecting, except for a single certificate
  // set, whose name is known only once its file is read. An unknown kind fails before any store is
  // touched.
  Result<void> Collect(const ArchiveScope& scope) {
    const std::string path(TrimSlashes(scope.path));
    if (scope.kind == kArchiveScopeWorkspace) {
      plan_.name = workspace_.Workspace().name;
      plan_.scope = {.kind = scope.kind, .path = {}, .id = {}, .name = plan_.name};
      if (auto r = Monitors(""); !r) return r;
      return CertificateSets("");
    }
    if (scope.kind == kArchiveScopeMonitorFolder) {
      plan_.name = ArchiveFolderName(path, kAllMonitorsKey);
      plan_.scope = {.kind = scope.kind, .path = path, .id = {}, .name = plan_.name};
      return Monitors(path);
    }
    if (scope.kind == kArchiveScopeCertificateSet) return CertificateSet(scope.id);
    if (scope.kind == kArchiveScopeCertificateFolder) {
      plan_.name = ArchiveFolderName(path, kAllCertificateSetsKey);
      plan_.scope = {.kind = scope.kind, .path = path, .id = {}, .name = plan_.name};
      return CertificateSets(path);
    }
    return std::unexpected(kUnknownArchiveScope);
  }

 private:
  Result<void> Monitors(const std::string& path) {
    // The archive holds what the files hold now, changes not yet reported included.
    if (auto scanned = workspace_.Monitors().Rescan(); !scanned) {
      return std::unexpected(scanned.error());
    }
    auto catalogue = workspace_.Monitors().Catalog(ctx_);
    if (!catalogue) return std::unexpected(catalogue.error());
    // The empty path skips this check because it means the whole tree. A named folder must exist,
    // but one without monitors is no error here.
    if (!path.empty() && !uptime::HasFolder(catalogue->tree, path)) {
      return std::unexpected(uptime::kFolderNotFound);
    }
    for (const vault::MonitorEntry& entry : catalogue->entries) {
      if (!uptime::InFolder(entry.folder, path)) continue;
      if (auto r = Monitor(entry); !r) return r;
    }
    // Folder files come after the monitors, so an environment missing for both a monitor and a
    // folder stand is reported with the monitor as its referrer.
    return Folders(catalogue->tree, path);
  }

  // Depth first; only folder nodes are descended into.
  Result<void> Folders(const std::vector<uptime::Node>& nodes, const std::string& path) {
    for (const uptime::Node& node : nodes) {
      if (node.kind != uptime::kNodeFolder) continue;
      if (uptime::InFolder(node.path, path)) {
        if (auto r = Folder(node.path); !r) return r;
      }
      // Children are visited even when the node itself lies outside the path: for "a/b", node "a"
      // does not match, yet "a/b" can only be reached through it.
      if (auto r = Folders(node.children, path); !r) return r;
    }
    return {};
  }

  // A folder that only inherits its stands contributes nothing.
  Result<void> Folder(const std::string& path) {
    auto folder = workspace_.Monitors().ArchiveFolder(ctx_, path);
    if (!folder) return std::unexpected(folder.error());
    if (!folder->own_file) return {};
    // Copied before the file is moved into the plan, because the loop below still needs it as the
    // referrer's name.
    const std::string name = folder->file.name;
    Add(std::move(folder->file));
    for (const uptime::Stand& stand : folder->stands) {
      if (auto r = Environment(stand.environment_id, archive::kMonitorFolder, name); !r) return r;
    }
    return {};
  }

  Result<void> Monitor(const vault::MonitorEntry& entry) {
    auto file = workspace_.Monitors().ArchiveFile(ctx_, entry.id);
    // A monitor in the catalogue whose file can't be had ends the export; only the things a
    // monitor refers to may be missing.
    if (!file) return std::unexpected(file.error());
    Add(std::move(*file));
    if (entry.IsChain()) {
      if (auto r = Chain(entry.chain, entry.name); !r) return r;
    }
    // An empty identifier means the monitor uses no environment, which is not a missing reference.
    if (entry.environment_id.empty()) return {};
    return Environment(entry.environment_id, archive::kMonitor, entry.name);
  }

  Result<void> Chain(const std::string& id, const std::string& monitor) {
    vault::Collections& collections = workspace_.Collections();
    auto file = collections.ArchiveChain(ctx_, id);
    if (!file) {
      // Only "not found" counts as a broken reference. Any other error stops the export, so a
      // failed read is not passed off as a missing chain.
      if (!file.error().Is(vault::kChainNotFound)) return std::unexpected(file.error());
      Miss({.kind = std::string(archive::kChain),
            .id = id,
            .by = monitor,
            .by_kind = std::string(archive::kMonitor)});
      return {};
    }
    // A chain met before had its requests followed then.
    if (!Add(std::move(*file))) return {};
    // The archive file is what gets packed; the chain itself is loaded as well to learn which
    // requests it uses.
    auto chain = collections.Chain(ctx_, id);
    if (!chain) return std::unexpected(chain.error());
    std::vector<apiclient::RequestID> requests = chain::RequestIDs(*chain);
    // The sign-in and refresh requests are held apart from the list above and would otherwise be
    // left out of the archive. Either may be empty, which the loop skips. A request named twice is
    // read twice, but Add keeps one copy.
    if (chain->auth) {
      requests.push_back(chain->auth->sign_in);
      requests.push_back(chain->auth->refresh);
    }
    for (const apiclient::RequestID& request : requests) {
      if (request.empty()) continue;
      if (auto r = Request(request, chain->name); !r) return r;
    }
    return {};
  }

  Result<void> Request(const apiclient::RequestID& id, const std::string& chain) {
    auto file = workspace_.Collections().ArchiveRequest(ctx_, id);
    if (!file) {
      if (!file.error().Is(apiclient::kRequestNotFound)) return std::unexpected(file.error());
      Miss({.kind = std::string(archive::kRequest),
            .id = id.String(),
            .by = chain,
            .by_kind = std::string(archive::kChain)});
      return {};
    }
    Add(std::move(*file));
    return {};
  }

  // Both monitors and folder stands lead here, so the caller passes the referrer's kind along with
  // its name.
  Result<void> Environment(const std::string& id, std::string_view by_kind, const std::string& by) {
    auto file = workspace_.Environments().ArchiveFile(ctx_, apiclient::EnvironmentID(id));
    if (!file) {
      if (!file.error().Is(apiclient::kEnvironmentNotFound)) return std::unexpected(file.error());
      Miss({.kind = std::string(archive::kEnvironment),
            .id = id,
            .by = by,
            .by_kind = std::string(by_kind)});
      return {};
    }
    // Built from copies before Add takes the file, whose strings can't be relied on after the
    // move.
    archive::Secret secret{.kind = std::string(archive::kEnvironment),
                           .id = file->id,
                           .name = file->name,
                           .path = file->path,
                           .variables = file->secrets};
    // An environment met again returns here, which keeps its secrets from being listed twice. One
    // without secret variables is still packed but gets no entry.
    if (!Add(std::move(*file)) || secret.variables.empty()) return {};
    plan_.secrets.push_back(std::move(secret));
    // Sorting after each addition keeps the list in order at all times. Names that differ only in
    // case stay in the order met: "Prod" before "prod" if it came first.
    std::stable_sort(plan_.secrets.begin(), plan_.secrets.end(),
                     [](const archive::Secret& a, const archive::Secret& b) {
                       return base::utf8::ToLower(a.name) < base::utf8::ToLower(b.name);
                     });
    return {};
  }

  Result<void> CertificateSets(const std::string& path) {
    auto listing = workspace_.CertSets().Scan();
    if (!listing) return std::unexpected(listing.error());
    // As with monitors, a named folder has to exist, while the empty path takes all sets in the
    // listing.
    if (!path.empty() && !HasCertificateFolder(listing->tree, path)) {
      return std::unexpected(certcheck::kFolderNotFound);
    }
    for (const vault::CertSetEntry& entry : listing->entries) {
      if (!uptime::InFolder(entry.folder, path)) continue;
      auto file = workspace_.CertSets().ArchiveFile(ctx_, entry.id);
      if (!file) return std::unexpected(file.error());
      Add(std::move(*file));
    }
    return {};
  }

  Result<void> CertificateSet(const std::string& id) {
    auto file = workspace_.CertSets().ArchiveFile(ctx_, certcheck::SetID(id));
    // The set is the very thing asked for, not a reference, so its absence is an error and not an
    // entry in the missing list.
    if (!file) return std::unexpected(file.error());
    // Name and scope must be taken before the file is moved into the plan below.
    plan_.name = file->name;
    plan_.scope = {
        .kind = std::string(kArchiveScopeCertificateSet), .path = {}, .id = id, .name = plan_.name};
    Add(std::move(*file));
    return {};
  }

  // True when the path is new to the plan.
  bool Add(archive::File file) {
    // Checked before the counters, so a repeated path changes neither the counts nor the files. A
    // chain shared by two monitors counts once.
    if (!added_.insert(file.path).second) return false;
    // Stays null for a kind not listed below; such a file is still packed but not counted.
    std::int64_t* counter = nullptr;
    if (file.kind == archive::kMonitor) counter = &plan_.monitors;
    if (file.kind == archive::kCertificateSet) counter = &plan_.certificate_sets;
    if (file.kind == archive::kChain) counter = &plan_.chains;
    if (file.kind == archive::kRequest) counter = &plan_.requests;
    if (file.kind == archive::kEnvironment) counter = &plan_.environments;
    if (file.kind == archive::kMonitorFolder) counter = &plan_.folders;
    if (counter) ++*counter;
    plan_.files.push_back(std::move(file));
    return true;
  }

  // The first referrer met stays.
  void Miss(ArchiveMissing missing) {
    // Kind and identifier together make the identity. If monitors "A" and "B" both name the lost
    // chain "c1", one entry remains, with "A" as its referrer.
    const bool known = std::any_of(
        plan_.missing.begin(), plan_.missing.end(),
        [&](const ArchiveMissing& m) { return m.kind == missing.kind && m.id == missing.id; });
    if (!known) plan_.missing.push_back(std::move(missing));
  }

  // These are references, so the context, workspace and plan must outlive the collector. The plan
  // is filled in place and is incomplete when Collect fails.
  const base::Context& ctx_;
  MonitoringWorkspace& workspace_;
  ArchivePlan& plan_;
  // The paths of the files in the plan. Add updates both together; a file put into the plan any
  // other way could end up there twice.
  std::set<std::string> added_;
};

}  // namespace

Result<ArchivePlan> PlanArchiveIn(const base::Context& ctx, MonitoringWorkspace& workspace,
                                  const ArchiveScope& scope, const ReportClock& clock) {
  ArchivePlan plan;
  ArchiveCollector collector(ctx, workspace, plan);
  // On failure the partly filled plan is dropped and only the error is returned.
  if (auto r = collector.Collect(scope); !r) return std::unexpected(r.error());
  // Has to follow Collect, which sets the plan's name. The name is lower-cased before it goes into
  // the localised text with the day.
  plan.file_base =
      l10n::T(kFileBaseKey, {{"name", base::utf8::ToLower(plan.name)}, {"date", DayText(clock)}});
  return plan;
}

Result<ArchiveResult> WriteArchiveIn(const base::Context& ctx, MonitoringWorkspace& workspace,
                                     const ArchiveScope& scope, const ReportClock& clock,
                                     const Product& product,
                                     const archive::Destination& destination) {
  auto plan = PlanArchiveIn(ctx, workspace, scope, clock);
  if (!plan) return std::unexpected(plan.error());
  // Comes before any writing, so a refused export leaves the destination untouched.
  if (plan->Empty()) return std::unexpected(kEmptyArchive);
  const workspace::Workspace record = workspace.Workspace();
  // Stands between the writer and the destination, so the size and checksum describe what was
  // written. Both are read only after Write has succeeded.
  archive::CountedDestination counted(destination);
  // The manifest passed in has an empty file list; the files go in as a separate argument, and the
  // manifest that Write returns is the one reported.
  auto written = archive::Write(counted.Through(),
                                archive::Manifest{.format = 0,
                                                  .product = {product.name, product.version},
                                                  .created_at = clock.now,
                                                  .workspace = {record.id, record.name},
                                                  .scope = plan->scope,
                                                  .files = {},
                                                  .secrets = plan->secrets},
                                plan->files);
  if (!written) return std::unexpected(written.error());
  return ArchiveResult{
      .manifest = std::move(*written), .bytes = counted.Bytes(), .sha256 = counted.Sum()};
}

Result<ArchivePlan> MonitoringArchives::PlanArchive(const base::Context& ctx,
                                                    const ArchiveScope& scope) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  // The plan gets the workspace by reference, so the opened result is kept until planning is over.
  return PlanArchiveIn(ctx, **open, scope, ClockForReports(deps_));
}

// Plans and writes on one workspace, so a switch in between can't mix two in one archive.
Result<ArchiveResult> MonitoringArchives::WriteArchive(const base::Context& ctx,
                                                       const ArchiveScope& scope,
                                                       const archive::Destination& destination) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  // One clock value serves both the planning and the manifest's creation time.
  return WriteArchiveIn(ctx, **open, scope, ClockForReports(deps_), deps_.product, destination);
}

}  // namespace dravo::app
