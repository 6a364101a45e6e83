#pragma once

// The sections of the report between its tiles and its response-model changes: the hour or day
// band, the monitors table, latency by day or week, incidents, failures by cause and by server,
// and unstable windows with their failure charts. Each is a pure function of the report; none
// fails: missing data gives empty or placeholder texts.

#include <cstdint>
#include <string>
#include <vector>

#include "domain/uptime/report.h"
#include "platform/monitoringreport/input.h"
#include "platform/monitoringreport/values.h"
#include "platform/monitoringreport/view.h"

namespace dravo::monitoringreport {

// The band shows at most kBandRows monitors, the table all of them; failure charts are drawn for
// the first kCharts unstable monitors only.

BandView BandOf(const Formatter& f, const uptime::Report& report);
// The time marks under the band and a failure chart: each new day of an hourly period, each
// Monday of a daily one up to 120 days, each first of a month beyond.
std::vector<Tick> Ticks(const uptime::ReportPeriod& period, const Formatter& f);
// "GET https://…".
std::string RequestLine(const uptime::ReportMonitor& monitor);
// The request line, or the chain line of a chain monitor.
std::string RequestOf(const Formatter& f, const uptime::ReportMonitor& monitor);
std::vector<MonitorRow> MonitorsOf(const Formatter& f, const uptime::Report& report);
// The longest of the windows at these positions of the report's list (the first of equally long
// ones); positions outside the list are passed over.
const uptime::Instability* Longest(const std::vector<std::int64_t>& windows,
                                   const uptime::Report& report);
// "height:37.5%": value over scale, one decimal, at most 100.
std::string HeightStyle(double value, double scale);
LatencyView LatencyOf(const Formatter& f, const uptime::Report& report);
IncidentsView IncidentsOf(const MonitorIndex& index, const Formatter& f, const Input& input);
std::string CauseName(const Formatter& f, std::string_view cause);
// A few words on the cause; empty for the status-code causes.
std::string CauseDetail(const Formatter& f, std::string_view cause);
FailuresView FailuresOf(const Formatter& f, const uptime::Report& report);
// The note of the row of checks without a known server: its most frequent cause.
std::string TopCause(const Formatter& f, const uptime::CauseCounts& causes);
UnstableView UnstableOf(const MonitorIndex& index, const Formatter& f,
                        const uptime::Report& report);
HourlyChart ChartOf(const Formatter& f, const uptime::Report& report,
                    const uptime::MonitorReport& monitor);

}  // namespace dravo::monitoringreport
