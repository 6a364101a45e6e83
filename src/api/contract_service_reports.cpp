// The contract service's HTML reports: a change event, one endpoint on two hosts and two whole
// hosts, each saved through the window's dialog.

#include "api/contract_service.h"
#include "api/file_names.h"
#include "api/methods.h"
#include "api/sessions.h"
#include "app/contracts/contract_reports.h"
#include "app/session.h"
#include "app/shared/errors.h"
#include "app/shared/product.h"
#include "l10n/lang.h"
#include "platform/storage/vault/environments.h"

namespace dravo::api {
// The wording comes from the localized text, so the argument names `name`, `status` and `date`
// have to match its placeholders. A status of 404 goes in as the text "404".
std::string ContractReportName(const std::string& endpoint_template, int status, base::Time at) {
  return l10n::T("api.contract-service.file-name", {{"name", EndpointFilePart(endpoint_template)},
                                                    {"status", std::to_string(status)},
                                                    {"date", LocalDay(at)}});
}

// Takes the same parts as `ContractReportName` but has its own text key, so the two kinds of
// report can be named differently.
std::string HostReportName(const std::string& endpoint_template, int status, base::Time at) {
  return l10n::T("api.contract-service.host-file-name",
                 {{"name", EndpointFilePart(endpoint_template)},
                  {"status", std::to_string(status)},
                  {"date", LocalDay(at)}});
}

// Covers whole hosts, so it has two host parts and no status.
std::string HostsReportName(const std::string& here, const std::string& there, base::Time at) {
  return l10n::T(
      "api.contract-service.hosts-file-name",
      {{"here", HostFilePart(here)}, {"there", HostFilePart(there)}, {"date", LocalDay(at)}});
}

// Takes `ctx` because the environment secrets are read while the object is built. Each export
// builds a new one and so reads them again. As with `CasesOf`, the result refers to the session
// and must not outlive it.
app::ContractReports ContractService::ReportsOf(const base::Context& ctx,
                                                const app::Session& session) const {
  const app::MonitoringSession& core = session.Core();
  return app::ContractReports(
      {.contracts = session.Contracts().Store(),
       .exchanges = core.Exchanges().get(),
       .open = [&core](const app::BodySource& source) { return core.OpenBody(source); },
       .hosts = session.Contracts().Hosts(),
       .product = std::string(app::kProductName),
       .version = std::string(app::ProgramVersion()),
       .unavailable = app::kNoWorkspace,
       .secrets = vault::EnvironmentSecrets(ctx, session.EnvironmentStore())});
}

// `title` is a text key that is translated here, while `file_name` and `html` arrive finished.
// Passing a translated title would look it up a second time.
l10n::Result<std::optional<SavedFile>> ContractService::SaveReport(std::string_view title,
                                                                   const std::string& file_name,
                                                                   const std::string& html) const {
  return SaveHTMLReport(saver_, l10n::T(title), file_name, html);
}

l10n::Result<std::optional<SavedFile>> ContractService::ExportEvent(const base::Context& ctx,
                                                                    std::int64_t event,
                                                                    bool hide_values) const {
  auto session = sessions_.Session();
  // A missing workspace is an error here, not an empty answer: empty already means that the user
  // cancelled the dialog.
  if (!session) return std::unexpected(session.error());
  // Read once and used for both the report and its file name. With two reads, an export around
  // midnight could carry one day inside and the next in its name.
  const base::Time now = now_();
  auto report = ReportsOf(ctx, **session).ContractReport(ctx, event, hide_values, now);
  if (!report) return std::unexpected(report.error());
  // The caller gives just an event id, so the path and status for the name come from the key that
  // the report returns.
  return SaveReport("api.contract-service.save-report",
                    ContractReportName(report->key.path_template, report->key.status, now),
                    report->html);
}

l10n::Result<std::optional<SavedFile>> ContractService::ExportHostDiff(const base::Context& ctx,
                                                                       const ContractKeyDTO& key,
                                                                       const std::string& other,
                                                                       bool hide_values) const {
  auto session = sessions_.Session();
  if (!session) return std::unexpected(session.error());
  const base::Time now = now_();
  // Converted once, so the report and the file name describe the same contract.
  const contract::Key k = key.Key();
  auto report = ReportsOf(ctx, **session).HostDiffReport(ctx, other, hide_values, now, k);
  if (!report) return std::unexpected(report.error());
  // The name holds path, status and day but not `other`, so comparing one endpoint with two hosts
  // on the same day suggests the same name twice.
  return SaveReport("api.contract-service.save-host-report",
                    HostReportName(k.path_template, k.status, now), report->html);
}

l10n::Result<std::optional<SavedFile>> ContractService::ExportHostComparison(
    const base::Context& ctx, const std::string& here, const std::string& there,
    bool hide_values) const {
  auto session = sessions_.Session();
  if (!session) return std::unexpected(session.error());
  const base::Time now = now_();
  // Returns the bare HTML without a key; the name is built from the two host arguments instead.
  auto html = ReportsOf(ctx, **session).HostComparisonReport(ctx, here, there, hide_values, now);
  if (!html) return std::unexpected(html.error());
  // Uses the same dialog title as `ExportHostDiff`; a change to that text shows in both.
  return SaveReport("api.contract-service.save-host-report", HostsReportName(here, there, now),
                    *html);
}

// Called last from `Bind`. `hide_values` comes last in all three calls and is passed on as given,
// with no default, so the caller has to choose each time.
void ContractService::BindReports(Methods& methods) {
  const std::string service(kServiceName);
  methods.Bind(service, "ExportEvent",
               [this](const base::Context& ctx, std::int64_t event, bool hide_values) {
                 return ExportEvent(ctx, event, hide_values);
               });
  methods.Bind(service, "ExportHostDiff",
               [this](const base::Context& ctx, ContractKeyDTO key, std::string other,
                      bool hide_values) { return ExportHostDiff(ctx, key, other, hide_values); });
  methods.Bind(
      service, "ExportHostComparison",
      [this](const base::Context& ctx, std::string here, std::string there, bool hide_values) {
        return ExportHostComparison(ctx, here, there, hide_values);
      });
}

}  // namespace dravo::api
