#pragma once

// The chain sections of the report: for each chain monitor, where its runs broke (a schema and a
// step table), its incidents with how far each run got, and how its token was obtained. A report
// on exactly one chain monitor also takes its heading, headline and tiles from here. Pure
// functions of the report; none fails.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "domain/uptime/report.h"
#include "platform/monitoringreport/chain_view.h"
#include "platform/monitoringreport/input.h"
#include "platform/monitoringreport/values.h"
#include "platform/monitoringreport/view.h"

namespace dravo::monitoringreport {

// One section per monitor that carries a chain report, in the report's order.
std::vector<ChainView> ChainsOf(const Formatter& f, const Input& input);
// The monitor must carry a chain report.
ChainView ChainOf(const Mask& mask, const uptime::MonitorReport& monitor, const Formatter& f);

// The highest break share over the sign-in and the steps that ran; 0 when nothing broke.
double TopShare(const uptime::ChainReport& chain);
// The step's share against the top share as a width: the top node gets "width:100.0%".
std::string ScaledBar(double top, const uptime::ChainStepReport& step);
// "bad" from 1 % of breaks, "warn" below, empty when it never ran or never broke.
std::string ShareTone(const uptime::ChainStepReport& step);
// The name of the node's first call, else "Step n"; `index` counts from 0.
std::string StepName(const Formatter& f, std::size_t index, const uptime::ChainNode& node);
// "sign-in", "before the first step" or "step n".
std::string WhereOf(const Formatter& f, std::int64_t break_at);
// The first moments and, when there were more, how many more.
std::string Moments(const Formatter& f, const std::vector<base::Time>& moments, std::int64_t total);

// The single chain monitor of a "monitor" scope; null for any other report.
const uptime::MonitorReport* ChainMonitor(const Input& input);
std::pair<Html, Html> ChainHeading(const Formatter& f, const Scope& scope,
                                   const uptime::MonitorReport& monitor);
std::pair<std::string, std::string> ChainHeadline(const Formatter& f,
                                                  const uptime::MonitorReport& monitor,
                                                  const Mask& mask);
// Four tiles, five with a sign-in.
std::vector<Metric> ChainMetrics(const Formatter& f, const uptime::Report& report,
                                 const uptime::MonitorReport& monitor);

}  // namespace dravo::monitoringreport
