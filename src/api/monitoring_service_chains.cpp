// Chain monitors towards the monitoring page: making one for a saved chain, and how one fared
// over a period.

#include <utility>

#include "api/methods.h"
#include "api/monitoring_service.h"
#include "app/monitoring/monitoring_engine.h"

namespace dravo::api {

// Chain and folder go to the engine unchecked, so a refusal of either comes back as the engine's
// own error.
l10n::Result<MonitorDTO> MonitoringService::FromChain(const base::Context& ctx,
                                                      const std::string& chain,
                                                      const std::string& folder) const {
  auto saved = engine_.FromChain(ctx, chain, folder);
  if (!saved) return std::unexpected(saved.error());
  return ToMonitorDTO(*saved);
}

// The period is converted and handed straight on; a failure reaches the page unchanged.
l10n::Result<ChainInsightDTO> MonitoringService::ChainInsight(const base::Context& ctx,
                                                              const std::string& monitor,
                                                              const ReportPeriodDTO& period) const {
  auto insight = engine_.ChainInsight(ctx, monitor, FromReportPeriodDTO(period));
  if (!insight) return std::unexpected(insight.error());
  return ToChainInsightDTO(*insight);
}

void MonitoringService::BindChains(Methods& methods) {
  using Ctx = const base::Context&;
  using S = std::string;
  const std::string k(kServiceName);
  // Arguments are matched by position. Chain and folder are both strings, so swapping them here or
  // in the caller would still compile and send each to the wrong place.
  methods.Bind(k, "FromChain",
               [this](Ctx ctx, S chain, S folder) { return FromChain(ctx, chain, folder); });
  // The lambda holds `this`, so the service must outlive the calls made through `methods`.
  methods.Bind(k, "ChainInsight", [this](Ctx ctx, S monitor, ReportPeriodDTO period) {
    return ChainInsight(ctx, monitor, period);
  });
}

}  // namespace dravo::api
