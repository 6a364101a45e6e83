#pragma once

// The key facts of a report: at most five statements on what to look at first, in this order of
// kinds: unstable windows, incidents longer than ten minutes, response-model changes nobody
// accepted, and incidents that took down every monitor of the report at once. Earlier kinds push
// later ones out of the five. Pure functions of the report; none fails.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/uptime/report.h"
#include "platform/monitoringreport/input.h"
#include "platform/monitoringreport/values.h"
#include "platform/monitoringreport/view.h"

namespace dravo::monitoringreport {

inline constexpr std::size_t kMaxFindings = 5;

std::vector<Finding> Findings(const MonitorIndex& index, const Formatter& f, const Input& input);

Finding UnstableFinding(const MonitorIndex& index, const Formatter& f,
                        const uptime::Instability& window);
Finding IncidentFinding(const MonitorIndex& index, const Formatter& f, const Input& input,
                        const uptime::IncidentGroup& group);
Finding ShapeFinding(const MonitorIndex& index, const Formatter& f,
                     const uptime::ShapeEvent& event);
// One changed field: "{path} appeared", "… is gone", "… is null" or "… became a string or …".
Html ShapeChange(const Formatter& f, const uptime::ShapePath& change);
// The words of a JSON type name, or the name itself as code.
Html TypeName(const Formatter& f, std::string_view name);

}  // namespace dravo::monitoringreport
