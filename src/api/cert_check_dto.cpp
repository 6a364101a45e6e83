#include "api/cert_check_dto.h"

#include "api/common_dto.h"
#include "app/certchecks/failure_texts.h"
#include "l10n/lang.h"

namespace dravo::api {
namespace {

std::optional<CertScheduleDTO> ToScheduleDTO(const std::optional<certcheck::Schedule>& schedule) {
  if (!schedule) return std::nullopt;
  return CertScheduleDTO{
      .every = schedule->every.String(), .at = schedule->at, .weekday = schedule->weekday};
}

}  // namespace

l10n::Error CertReadReportDTOError(const l10n::Error& cause) {
  return l10n::Error::Wrap(cause, "api.certcheck-dto.error.read-report");
}

CertSetDTO ToCertSetDTO(const vault::CertSetEntry& entry) {
  CertSetDTO dto{.id = entry.id.String(),
                 .name = entry.name,
                 .folder = entry.folder,
                 .description = entry.description,
                 .hosts = {},
                 .min_android_api = entry.min_android_api,
                 .min_ios = entry.min_ios,
                 .expiry_warn_days = entry.expiry_warn_days,
                 .schedule = ToScheduleDTO(entry.schedule),
                 .next_run_at = "",
                 .next_run_reason = "",
                 .revision = entry.revision};
  dto.hosts.reserve(entry.hosts.size());
  for (const auto& host : entry.hosts)
    dto.hosts.push_back({.host = host.host, .port = host.port, .purpose = host.purpose});
  return dto;
}

CertSetDTO WithNextRun(CertSetDTO dto, const app::CertNextRun& next) {
  dto.next_run_at = TimeText(next.at);
  dto.next_run_reason = next.reason;
  return dto;
}

vault::CertSetEntry FromCertSetDTO(const CertSetDTO& dto) {
  vault::CertSetEntry entry;
  entry.id = certcheck::SetID(dto.id);
  entry.name = dto.name;
  entry.folder = dto.folder;
  entry.description = dto.description;
  for (const auto& host : dto.hosts)
    entry.hosts.push_back(
        certcheck::Host{.host = host.host, .port = host.port, .purpose = host.purpose});
  entry.min_android_api = dto.min_android_api;
  entry.min_ios = dto.min_ios;
  entry.expiry_warn_days = dto.expiry_warn_days;
  if (dto.schedule) {
    entry.schedule = certcheck::Schedule{.every = certcheck::Every(dto.schedule->every),
                                         .at = dto.schedule->at,
                                         .weekday = dto.schedule->weekday};
  }
  entry.revision = dto.revision;
  return entry;
}

std::vector<CertSetNodeDTO> ToCertSetNodeDTOs(const std::vector<app::CertSetNode>& nodes) {
  std::vector<CertSetNodeDTO> out;
  out.reserve(nodes.size());
  for (const auto& node : nodes) {
    CertSetNodeDTO dto{.id = node.id,
                       .kind = node.kind.String(),
                       .name = node.name,
                       .path = node.path,
                       .host_count = node.hosts,
                       .checked = false,
                       .checked_at = "",
                       .tone = "",
                       .headline = "",
                       .stale = false,
                       .running = node.running,
                       .schedule = ToScheduleDTO(node.schedule),
                       .next_run_at = TimeText(node.next_run_at),
                       .next_run_reason = node.next_run_reason,
                       .children = ToCertSetNodeDTOs(node.children)};
    if (node.snapshot) {
      dto.checked = true;
      dto.checked_at = TimeText(node.snapshot->checked_at);
      dto.tone = node.snapshot->tone.String();
      dto.headline = node.snapshot->headline;
      dto.stale = node.snapshot->Stale();
    }
    out.push_back(std::move(dto));
  }
  return out;
}

CertCatalogDTO ToCertCatalogDTO(const app::CertCatalog& catalog) {
  auto versions = [](const std::vector<app::PlatformVersion>& from) {
    std::vector<CertPlatformVersionDTO> to;
    to.reserve(from.size());
    for (const auto& v : from) to.push_back({.name = v.name, .api = v.api, .label = v.label});
    return to;
  };
  return {.android = versions(catalog.android),
          .ios = versions(catalog.ios),
          .default_android_api = 24,
          .default_ios = "15",
          .default_expiry_warn_days = certcheck::kDefaultExpiryWarnDays,
          .max_expiry_warn_days = certcheck::kMaxExpiryWarnDays,
          .max_hosts = static_cast<int>(certcheck::kMaxHosts)};
}

CertCheckProgressDTO ToCertCheckProgressDTO(const app::CertCheckProgress& p) {
  return {.workspace_id = p.workspace_id,
          .set_id = p.set_id,
          .trigger = p.trigger,
          .stage = p.stage,
          .running = p.Running(),
          .hosts_done = p.hosts_done,
          .hosts_total = p.hosts_total,
          .stores_done = p.stores_done,
          .stores_total = p.stores_total,
          .fraction = p.Fraction(),
          .text = p.Text(),
          .error = p.error};
}

CertStoresRefreshDTO ToCertStoresRefreshDTO(const app::StoresRefresh& refresh) {
  CertStoresRefreshDTO dto{.loaded = refresh.Loaded(),
                           .total = refresh.total,
                           .canceled = refresh.canceled,
                           .failed = {},
                           .tone = "",
                           .text = ""};
  if (refresh.canceled) {
    dto.loaded = 0;
    dto.tone = "neutral";
    dto.text = l10n::T("api.certcheck-dto.refresh.canceled");
    return dto;
  }
  if (refresh.failures.empty()) {
    dto.tone = "ok";
    dto.text =
        l10n::T("api.certcheck-dto.refresh.done", {{"done", dto.loaded}, {"total", dto.total}});
    return dto;
  }
  dto.tone = !refresh.Cached() && dto.loaded == 0 ? "bad" : "warn";
  dto.text = l10n::T(
      "api.certcheck-dto.refresh.failed",
      {{"failed", static_cast<std::int64_t>(refresh.failures.size())}, {"total", dto.total}});
  const std::vector<app::StoreRefreshGroup> groups = refresh.Groups();
  if (groups.size() == 1) {
    const app::StoreRefreshGroup& group = groups.front();
    dto.text += ": ";
    if (dto.loaded > 0) dto.text += certcheck::CompactLabels(group.labels) + " — ";
    dto.text += app::LowerFirst(group.text);
    return dto;
  }
  for (const app::StoreRefreshGroup& group : groups) {
    dto.failed.push_back({.label = certcheck::CompactLabels(group.labels),
                          .error = group.text,
                          .cached_at = TimeText(group.cached_at)});
  }
  return dto;
}

l10n::Result<CertSnapshotDTO> ToCertSnapshotDTO(const certcheck::Snapshot& snapshot) {
  CertSnapshotDTO dto{.set_id = snapshot.set_id.String(),
                      .checked_at = TimeText(snapshot.checked_at),
                      .stale = snapshot.Stale(),
                      .report = std::nullopt};
  if (dto.stale) return dto;
  CertReportDTO report;
  if (auto decoded = base::json::Unmarshal(snapshot.report, report); !decoded)
    return std::unexpected(CertReadReportDTOError(l10n::Error::Plain(decoded.error().message)));
  dto.report = std::move(report);
  return dto;
}

}  // namespace dravo::api
