#pragma once

// How one chain monitor fared over a period: runs, breaks by node and cause, node durations,
// sign-in outcomes and the incidents of its chain, counted from its stored checks.

#include <string>

#include "app/monitoring/insight/insight.h"
#include "app/monitoring/insight/report_target.h"
#include "base/context.h"
#include "domain/uptime/chain_report.h"
#include "domain/uptime/report.h"
#include "domain/uptime/report_period.h"
#include "l10n/error.h"

namespace dravo::app {

inline const l10n::Error kNotChain = l10n::Error::Sentinel("core.monitoring.error.not-chain");

struct ChainInsight {
  std::string name;  // the reported target's: the monitor's, or monitor and stand
  uptime::ReportPeriod period;
  uptime::MonitorReport monitor;
  uptime::ChainReport report;
};

// The monitor (or one of its stands, by target id) resolved as a report resolves it; a monitor
// on several stands is reported on its first. kNotChain for a monitor that checks a request.
l10n::Result<ChainInsight> ChainInsightOf(const base::Context& ctx, const ScopeReading& reading,
                                          const std::string& monitor, const ReportPeriod& period);

}  // namespace dravo::app
