/*
 * Makes a monitor out of a saved chain. FromChain reads the chain, checks that it can be planned
 * on the active environment, then saves the draft through the callbacks of the given sources and
 * reloads the schedule.
 */
#include "app/monitoring/catalogue/chain_monitors.h"

#include "app/chains/chain_details.h"
#include "app/monitoring/catalogue/monitor_draft.h"
#include "app/monitoring/monitoring.h"
#include "domain/traffic/id.h"
#include "domain/uptime/assertion.h"
#include "platform/storage/vault/collections.h"

namespace dravo::app {

// The draft carries the id of the chain and no request of its own. It starts with one retry and a
// single status assertion: 204 lies within "200-299", 302 does not.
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
  const std::string environment = workspace.ActiveEnvironment();
  // The plan is only a check and is thrown away: a chain that cannot be planned is never saved as
  // a monitor. The draft gets the same environment the check used.
  if (auto plan = ChainPlan(ctx, workspace.Collections(), environment, *saved); !plan) {
    return std::unexpected(plan.error());
  }
  auto stored = sources.save(ctx, folder, ChainDraft(*saved, environment));
  if (stored && sources.reload) sources.reload();
  return stored;
}

}  // namespace dravo::app
