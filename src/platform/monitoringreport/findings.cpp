/*
 * Picks the key facts out of a report and words each one as a short lead and a longer rest.
 * Findings walks the report in a fixed order of importance, calls one builder per kind of fact and
 * cuts the list to kMaxFindings. The builders take their wording from translated messages, with
 * plain values in one list and ready Html in another. TypeName and ShapeChange word a single
 * change of shape and can be used outside the list as well.
 */
#include "platform/monitoringreport/findings.h"

#include <array>

#include "base/strings.h"
#include "l10n/lang.h"
#include "platform/monitoringreport/document.h"

namespace dravo::monitoringreport {
namespace {

// An incident longer than this is a key fact on its own.
constexpr std::chrono::minutes kLongIncident{10};

// All messages here share one prefix: "type-json" becomes "platform.monitoringreport.type-json".
std::string Key(std::string_view name) { return "platform.monitoringreport." + std::string(name); }

// Adds no separator, so callers pass spaces and commas as parts. The parts are Html already, which
// is why the result is wrapped again and not escaped a second time.
Html Concat(std::initializer_list<Html> parts) {
  std::string out;
  for (const auto& part : parts) out += part.str();
  return Html::Trusted(std::move(out));
}

Html ShapeChanges(const Formatter& f, const uptime::ShapeEvent& event) {
  std::vector<Html> changes;
  changes.reserve(event.paths.size());
  for (const auto& change : event.paths) changes.push_back(ShapeChange(f, change));
  Html out = htmlreport::Join(changes, ", ");
  const auto listed = static_cast<std::int64_t>(event.paths.size());
  // The event may list fewer paths than it counts. With a total of 12 and 5 listed, the text ends
  // with a note on 7 more; with equal numbers nothing is added.
  if (event.total > listed) {
    out = Concat({out, htmlreport::Text(std::string(" ").append(
                           f.T(Key("and-more"), {{"count", event.total - listed}})))});
  }
  return out;
}

}  // namespace

// Six type names have a translation. Any other name is shown unchanged as code, so a new type
// still appears before it has a message; adding one to the list needs a matching "type-" key.
Html TypeName(const Formatter& f, std::string_view name) {
  static constexpr std::array<std::string_view, 6> kTypes = {"json",   "array",  "number",
                                                             "object", "string", "boolean"};
  for (auto type : kTypes) {
    if (name == type) return htmlreport::Text(f.T(Key("type-" + std::string(type))));
  }
  return htmlreport::Code(name);
}

// The order of the tests matters: an added path is reported as added even when change.now is
// empty, because the test for missing comes later.
Html ShapeChange(const Formatter& f, const uptime::ShapePath& change) {
  Html path = htmlreport::Code(change.path);
  if (change.kind == "added") return f.Rich(Key("shape-change-added"), {}, {{"path", path}});
  if (change.kind == "null") {
    return f.Rich(Key("shape-change-null"), {},
                  {{"path", path}, {"null", htmlreport::Code("null")}});
  }
  // No types now means the field is gone, whatever the kind says. Without this test the last
  // message would be filled with an empty type.
  if (change.kind == "missing" || change.now.empty()) {
    return f.Rich(Key("shape-change-missing"), {}, {{"path", path}});
  }
  std::vector<Html> types;
  types.reserve(change.now.size());
  for (const auto& type : change.now) types.push_back(TypeName(f, type));
  Html type = htmlreport::Join(types, std::string(" ").append(f.T(Key("types-or"))).append(" "));
  return f.Rich(Key("shape-change-type"), {}, {{"path", path}, {"type", type}});
}

Finding UnstableFinding(const MonitorIndex& index, const Formatter& f,
                        const uptime::Instability& window) {
  Finding out;
  out.lead =
      f.Rich(Key("finding-unstable"), {{"monitor", index[window.monitor_id].name},
                                       {"window", f.Days(window.from, window.to)},
                                       {"duration", Duration(f, window.to - window.from, false)}});
  out.rest = f.Rich(Key("finding-unstable-detail"),
                    {{"failures", window.failures}, {"checks", window.checks}});
  if (!window.servers.empty()) {
    // Takes the first server as the worst, so it relies on the report putting that one first.
    const uptime::ServerShare& top = window.servers.front();
    // A server without a name or without failures would explain nothing, so the extra sentence is
    // left out.
    if (!top.server.empty() && top.failures > 0) {
      Html server = f.Rich(Key("finding-unstable-server"),
                           {{"failures", top.failures},
                            {"checks", top.checks},
                            {"share", ShareOf(f, top.failures, top.checks)}},
                           {{"server", htmlreport::Code(ServerName(top.server))}});
      out.rest = Concat({out.rest, htmlreport::Text(" "), server});
    }
  }
  return out;
}

Finding IncidentFinding(const MonitorIndex& index, const Formatter& f, const Input& input,
                        const uptime::IncidentGroup& group) {
  const uptime::Report& report = input.report;
  Finding out;
  out.lead =
      f.Rich(Key("finding-incident"),
             {{"when", f.Span(group.start, group.end)},
              {"cause", input.mask.Text(l10n::PhraseIn(f.Language(), group.first.message))}});
  const Html comma = htmlreport::Text(", ");
  out.rest = Concat({MonitorList(f, index, report.monitors.size(), group.monitors), comma,
                     Servers(f, group.servers), comma,
                     htmlreport::Text(Duration(f, group.Duration(), true)), htmlreport::Text(".")});
  return out;
}

Finding ShapeFinding(const MonitorIndex& index, const Formatter& f,
                     const uptime::ShapeEvent& event) {
  const uptime::ReportMonitor& monitor = index[event.monitor_id];
  // Trimming removes the joining space when the method or the address is empty.
  std::string endpoint(base::TrimSpace(monitor.method + " " + monitor.url));
  std::vector<std::string> servers;
  for (const auto& server : event.servers) servers.push_back(server.server);
  Finding out;
  out.lead = f.Rich(Key("finding-shape"), {{"when", f.Stamp(event.at)}},
                    {{"endpoint", htmlreport::Code(endpoint)}, {"server", Servers(f, servers)}});
  std::vector<Html> rest = {
      f.Rich(Key("finding-shape-detail"), {}, {{"changes", ShapeChanges(f, event)}})};
  std::vector<std::string> same;
  for (const auto& other : event.others) {
    // Nameless servers are dropped before counting, so the count matches the names listed.
    if (!other.server.empty()) same.push_back(other.server);
  }
  if (!same.empty()) {
    rest.push_back(f.Rich(Key("finding-shape-same"), {{"count", same.size()}},
                          {{"servers", Servers(f, same)}}));
  }
  // Added without a check, so this builder fits only events that are not yet accepted; Findings
  // filters them.
  rest.push_back(htmlreport::Text(f.T(Key("finding-shape-open"))));
  out.rest = htmlreport::Join(rest, " ");
  return out;
}

// Order decides what survives the cut: unstable windows, long incidents, open shape changes, then
// short outages of every monitor.
std::vector<Finding> Findings(const MonitorIndex& index, const Formatter& f, const Input& input) {
  const uptime::Report& report = input.report;
  std::vector<Finding> out;
  for (const auto& window : report.unstable) out.push_back(UnstableFinding(index, f, window));
  // Remembers which incidents are already in the list, so that the last loop does not add them
  // twice.
  std::vector<bool> long_incident(report.incidents.size(), false);
  for (std::size_t i = 0; i < report.incidents.size(); ++i) {
    // Exactly ten minutes is not yet long.
    if (report.incidents[i].Duration() > kLongIncident) {
      long_incident[i] = true;
      out.push_back(IncidentFinding(index, f, input, report.incidents[i]));
    }
  }
  for (const auto& event : report.shapes) {
    if (!event.Accepted()) out.push_back(ShapeFinding(index, f, event));
  }
  // An outage of every monitor matters however short, once there are two to compare.
  for (std::size_t i = 0; i < report.incidents.size(); ++i) {
    const auto& group = report.incidents[i];
    // With three monitors, a four-minute incident on all three counts, one on two of them does
    // not.
    if (!long_incident[i] && group.monitors.size() >= 2 &&
        group.monitors.size() == report.monitors.size()) {
      out.push_back(IncidentFinding(index, f, input, group));
    }
  }
  // Drops entries from the end, so the short outages go first.
  if (out.size() > kMaxFindings) out.resize(kMaxFindings);
  return out;
}

}  // namespace dravo::monitoringreport
