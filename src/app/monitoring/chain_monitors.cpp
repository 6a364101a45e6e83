/*
 * Turns a saved chain into a stored monitor, and reports how such a monitor did over a period.
 * FromChain loads the chain, tries to plan it in the active environment and passes a draft to the
 * caller's save function. ChainInsightOf works from the stored monitor: it collects secrets,
 * describes the monitor as one masked report row, then feeds recorded beats and incidents into a
 * report builder. Both stop at the first error and return it.
 */
#include "app/monitoring/chain_monitors.h"

#include "app/chains/chain_details.h"
#include "app/hooks/monitoring.h"
#include "app/monitoring/addresses.h"
#include "app/monitoring/monitor_draft.h"
#include "domain/apiclient/secrets.h"
#include "domain/traffic/id.h"
#include "domain/uptime/assertion.h"
#include "domain/uptime/report_builder.h"
#include "domain/uptime/report_source.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::app {

// Only fills in the entry under a newly made id; nothing is stored until the caller saves it.
vault::MonitorEntry ChainDraft(const chain::Chain& chain, const std::string& environment) {
  vault::MonitorEntry entry;
  entry.id = NewMonitorID();
  entry.name = chain.name;
  entry.environment_id = environment;
  entry.interval_seconds = kChainIntervalSeconds;
  entry.retries = 1;
  entry.retry_interval_seconds = uptime::kDefaultRetryIntervalSeconds;
  entry.assertions = {uptime::Assertion{
      .kind = std::string(uptime::kKindStatus), .target = {}, .op = {}, .value = "200-299"}};
  entry.chain = chain.id;
  return entry;
}

l10n::Result<vault::MonitorEntry> FromChain(const base::Context& ctx, const MonitorSources& sources,
                                            const chain::ID& id, std::string_view folder) {
  MonitoringWorkspace& workspace = sources.workspace;
  auto saved = workspace.Collections().Chain(ctx, id);
  if (!saved) return std::unexpected(saved.error());
  // Read once, so that the plan is tried in the same environment that the draft records.
  const std::string environment = workspace.ActiveEnvironment();
  // Only the success of the plan matters here and its value is dropped: a chain that cannot be
  // planned is refused before anything is saved.
  if (auto plan = ChainPlan(ctx, workspace.Collections(), environment, *saved); !plan) {
    return std::unexpected(plan.error());
  }
  auto stored = sources.save(ctx, folder, ChainDraft(*saved, environment));
  // Reloading is optional and follows only a successful save; a failed save is returned as it is.
  if (stored && sources.reload) sources.reload();
  return stored;
}

l10n::Result<ChainInsightReport> ChainInsightOf(const base::Context& ctx,
                                                MonitoringWorkspace& workspace,
                                                const uptime::MonitorID& id,
                                                const uptime::ReportPeriod& period) {
  auto monitor = workspace.Monitors().Get(ctx, id);
  if (!monitor) return std::unexpected(monitor.error());
  if (!monitor->IsChain()) return std::unexpected(kNotChain);
  auto environments = workspace.Environments().List(ctx);
  if (!environments) return std::unexpected(environments.error());
  std::vector<std::string> secrets;
  // Secrets come from every environment listed, not just the monitor's own, so a value belonging
  // to another one is masked too.
  for (const apiclient::Environment& environment : *environments) {
    for (std::string& value : apiclient::SecretValues(environment.variables)) {
      secrets.push_back(std::move(value));
    }
  }

  AddressBook book(ctx, workspace.Environments(), workspace.Collections());
  const apiclient::Request first = book.RequestOf(*monitor);
  uptime::ReportMonitor row;
  // The row id derives from a target without an environment, and the history queries below use
  // that same id.
  row.target = uptime::Target{.monitor = monitor->id, .environment = {}};
  row.id = row.target.ID();
  row.name = monitor->name;
  row.method = first.method;
  row.url = apiclient::MaskSecrets(first.url, secrets);
  row.paused = monitor->paused;
  row.interval_seconds = monitor->interval_seconds;
  row.retry_interval_seconds = monitor->retry_interval_seconds;
  row.retries = monitor->retries;
  row.chain = book.Outline(monitor->chain, monitoringreport::Mask(secrets));

  uptime::ReportBuilder builder(period, {row});
  std::vector<uptime::Incident> incidents;
  // Without a report source the report is still finished, from no beats and no incidents.
  if (uptime::ReportSource* reports = workspace.Reports()) {
    const uptime::HistoryQuery query{
        .monitors = {row.id}, .from = period.from, .to = period.to, .per_monitor = true};
    // Beats go straight into the builder as they are scanned, without being gathered in a list
    // first.
    auto scanned = reports->Scan(ctx, query, [&](const uptime::Beat& beat) -> l10n::Result<void> {
      builder.Add(beat);
      return {};
    });
    if (!scanned) return std::unexpected(scanned.error());
    auto read = reports->IncidentsBetween(ctx, {row.id}, period.from, period.to);
    if (!read) return std::unexpected(read.error());
    incidents = std::move(*read);
  }
  uptime::Report report = std::move(builder).Finish(incidents);
  ChainInsightReport out{.name = monitor->name, .period = period, .monitor = {}, .chain = {}};
  // The builder was given one row, so the front one is this monitor; with no rows, both report
  // parts keep their defaults.
  if (!report.monitors.empty()) {
    out.monitor = std::move(report.monitors.front());
    if (out.monitor.chain) out.chain = *out.monitor.chain;
  }
  return out;
}

}  // namespace dravo::app
