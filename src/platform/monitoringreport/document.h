#pragma once

// The monitoring report as one self-contained HTML document: a heading, meta rows, a headline
// and six tiles, then its sections, in the report's language and zone. No script, image or
// outside resource; the content policy allows the inline style alone.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "l10n/error.h"
#include "platform/monitoringreport/input.h"
#include "platform/monitoringreport/values.h"
#include "platform/monitoringreport/view.h"

namespace dravo::monitoringreport {

// Takes the document piece by piece as it is written; an error stops the document.
using Sink = std::function<l10n::Result<void>(std::string_view)>;

// Writes the document of the input into the sink. On failure what was written stays there and
// the error ("couldn’t build the HTML report") carries the sink's. Safe on several threads.
l10n::Result<void> Render(const Sink& out, std::string_view product, std::string_view version,
                          const Input& input);

// The view of the document; reads the input and nothing else.
View Build(std::string_view product, std::string_view version, const Input& input);
// The document of a view.
l10n::Result<void> Write(const Sink& out, const View& view);

// The pieces of the document that the sections share.

Labels LabelsOf(const Formatter& f);
// "Mar 3, 2026", or "Mar 3 — Mar 4, 2026"; the period's last moment is a second before its end.
std::string PeriodTitle(const Formatter& f, base::Time from, base::Time to);
// "Mar 3, 09:00 — Mar 4, 2026, 08:59".
std::string PeriodText(const Formatter& f, base::Time from, base::Time to);
// The first heading and the line under it.
std::pair<Html, Html> Heading(const Formatter& f, std::size_t monitors, const Scope& scope);
Html StandsPart(const Formatter& f, const std::vector<std::string>& stands);
// The sentence on the period and its tone.
std::pair<std::string, std::string> Headline(const Formatter& f, const uptime::Report& report);
// The six tiles.
std::vector<Metric> Metrics(const Formatter& f, const uptime::Report& report);
// Names of some of the report's monitors ("all monitors" when they are every one of two or
// more), escaped, with a muted count from two on.
Html MonitorList(const Formatter& f, const MonitorIndex& index, std::size_t monitors,
                 const std::vector<uptime::TargetID>& ids);
// " · n", muted.
Html CountSuffix(const Formatter& f, std::int64_t n);
// The key as it is with a CSV file, else with "-no-file".
std::string WithFile(std::string_view key, const CSVFile& csv);
// The first named server holding more than half of the failures.
std::optional<uptime::ServerTally> LeadServer(const std::vector<uptime::ServerTally>& servers,
                                              std::int64_t failures);
// The monitors with an unstable window.
std::set<uptime::TargetID> UnstableMonitors(const uptime::Report& report);

}  // namespace dravo::monitoringreport
