/*
 * Turns the failure side of an uptime report into rows that are ready to print: incident groups,
 * failures split by cause and by server, and the windows in which monitors were unstable.
 * IncidentsOf, FailuresOf and UnstableOf can be called in any order; each reads the report and
 * returns an empty view when its part has nothing to tell. Wording comes from the Formatter's
 * phrases, with the cause helpers choosing the phrase key. Shares and bars are worked out here
 * from raw counts, while the tone, bold and known flags leave the styling to whoever prints the
 * view.
 */
#include <algorithm>

#include "domain/uptime/cause.h"
#include "l10n/lang.h"
#include "platform/monitoringreport/document.h"
#include "platform/monitoringreport/sections.h"

namespace dravo::monitoringreport {
namespace {

// An incident group longer than this is told in the danger colour.
constexpr std::chrono::minutes kLongIncident{10};
// A server failing more than this share of its checks in a window is set in bold.
constexpr double kNotableShare = 0.1;

// A cause outside the known list has a negative index and falls back to the unknown one, so a
// phrase key is built only from a listed cause or the fallback.
std::string_view CauseOrUnknown(std::string_view cause) {
  return uptime::Index(cause) < 0 ? uptime::kCauseUnknown : cause;
}

// These causes can list response codes in the detail column in place of a phrase.
bool HasCodes(std::string_view cause) {
  return cause == uptime::kCauseServerError || cause == uptime::kCauseClientError ||
         cause == uptime::kCauseCondition;
}

}  // namespace

std::string CauseName(const Formatter& f, std::string_view cause) {
  return f.T("platform.monitoringreport.cause." + std::string(CauseOrUnknown(cause)));
}

std::string CauseDetail(const Formatter& f, std::string_view cause) {
  // The raw cause is tested here, without the fallback: an unlisted cause gets the unknown name
  // but an empty detail.
  if (uptime::Index(cause) < 0) return {};
  // Server and client errors have no phrase; FailuresOf fills their detail from the codes, and it
  // stays empty when there are none.
  if (cause == uptime::kCauseServerError || cause == uptime::kCauseClientError) return {};
  return f.T("platform.monitoringreport.cause-detail." + std::string(cause));
}

IncidentsView IncidentsOf(const MonitorIndex& index, const Formatter& f, const Input& input) {
  const uptime::Report& report = input.report;
  IncidentsView view;
  if (report.incidents.empty()) return view;
  // The number is that of groups, so it matches the rows below; a group spanning three monitors
  // adds one.
  view.count = f.Count(static_cast<std::int64_t>(report.incidents.size())) + " \u00b7 " +
               Duration(f, report.downtime, true);
  view.rows.reserve(report.incidents.size());
  std::int64_t number = 0;
  for (const auto& group : report.incidents) {
    IncidentRow row;
    row.number = ++number;
    row.start = f.Stamp(group.start);
    row.duration = Duration(f, group.Duration(), true);
    row.monitors = MonitorList(f, index, report.monitors.size(), group.monitors);
    // The message of the group's first incident speaks for the whole group. Masking comes last, on
    // the wording that will be printed, so the choice of language cannot bring a hidden value
    // back.
    row.cause = input.mask.Text(l10n::PhraseIn(f.Language(), group.first.message));
    row.servers = Servers(f, group.servers);
    // The comparison is strict: exactly ten minutes keeps the default tone, ten minutes and one
    // second turns bad.
    if (group.Duration() > kLongIncident) row.tone = "bad";
    // A group still open is bad however short it is, and its note wins over the one for an
    // incident that began before the period.
    if (group.open) {
      row.tone = "bad";
      row.note = f.T("platform.monitoringreport.incident-open");
    } else if (group.started_before) {
      row.note = f.T("platform.monitoringreport.incident-before");
    }
    view.rows.push_back(std::move(row));
  }
  return view;
}

// Picks the cause with the highest count; counts[i] has to belong to kCauses[i]. On a tie the
// earlier cause stays, as counts of 0, 3, 3 give the second one, and with all counts zero the
// result is the unknown cause.
std::string TopCause(const Formatter& f, const uptime::CauseCounts& causes) {
  std::string_view top = uptime::kCauseUnknown;
  std::int64_t most = 0;
  for (std::size_t i = 0; i < uptime::kCauses.size(); ++i) {
    if (causes.counts[i] > most) {
      most = causes.counts[i];
      top = uptime::kCauses[i];
    }
  }
  return f.T("platform.monitoringreport.server-unknown-cause", {{"cause", CauseName(f, top)}});
}

FailuresView FailuresOf(const Formatter& f, const uptime::Report& report) {
  const std::int64_t total = report.total.Failures();
  FailuresView view;
  // Past this point the total is not zero, so it can serve as the denominator of the bars and
  // shares in both tables.
  if (total == 0) return view;
  view.count = f.Count(total);
  view.causes.reserve(report.causes.size());
  for (const auto& cause : report.causes) {
    CauseRow row;
    row.name = CauseName(f, cause.cause);
    row.detail = CauseDetail(f, cause.cause);
    // Codes replace the phrase only when there are some, so a failed condition without codes keeps
    // its explanation.
    if (HasCodes(cause.cause) && !cause.codes.empty()) {
      // Cleared first because the separator below depends on the text being empty: 502 seen 12
      // times and 503 seen 3 times read "502 — 12, 503 — 3".
      row.detail.clear();
      for (const auto& code : cause.codes) {
        if (!row.detail.empty()) row.detail += ", ";
        row.detail += std::to_string(code.code) + " \u2014 " + f.Count(code.count);
      }
    }
    row.failures = f.Count(cause.failures);
    row.bar = BarWidth(cause.failures, total);
    row.share = ShareOf(f, cause.failures, total);
    row.monitors = f.Count(cause.monitors);
    if (!cause.server.empty()) {
      row.server = ServerName(cause.server) + " \u2014 " + f.Count(cause.server_failures);
    }
    view.causes.push_back(std::move(row));
  }
  for (const auto& server : report.servers) {
    bool known = !server.server.empty();
    // The entry without a name stands for failures with no known server; with no failures it would
    // be an empty row.
    if (!known && server.failures == 0) continue;
    ServerRow row;
    row.known = known;
    row.checks = f.Count(server.checks);
    row.failures = f.Count(server.failures);
    row.bar = BarWidth(server.failures, total);
    row.share = ShareOf(f, server.failures, total);
    if (known) {
      row.server = ServerName(server.server);
      // Own rate is measured against this server's checks, the share above against all failures.
      // With 5 failures in 100 checks and 20 failures overall, the own rate is 5% and the share
      // 25%.
      row.own = Percent(f, Share(server.failures, server.checks), 2);
    } else {
      row.server = f.T("platform.monitoringreport.server-unknown");
      // Without a server there is no own rate, so the most frequent cause is told instead.
      row.note = TopCause(f, server.causes);
    }
    view.servers.push_back(std::move(row));
  }
  return view;
}

UnstableView UnstableOf(const MonitorIndex& index, const Formatter& f,
                        const uptime::Report& report) {
  UnstableView view;
  if (report.unstable.empty()) return view;
  view.count =
      f.T("platform.monitoringreport.monitor-count", {{"count", UnstableMonitors(report).size()}});
  std::vector<uptime::TargetID> charted;
  view.rows.reserve(report.unstable.size());
  for (const auto& window : report.unstable) {
    const auto& monitor = index[window.monitor_id];
    UnstableRow row;
    row.name = monitor.name;
    row.request = RequestLine(monitor);
    row.window = f.Span(window.from, window.to);
    row.duration = Duration(f, window.to - window.from, false);
    row.checks = f.Count(window.checks);
    row.failures = f.Count(window.failures);
    row.share = ShareOf(f, window.failures, window.checks);
    for (const auto& server : window.servers) {
      ShareLine line;
      line.known = !server.server.empty();
      if (line.known) {
        line.server = ServerName(server.server);
        // The text ends in a comma because the share follows as a separate piece, which lets it
        // alone be set in bold.
        line.text = " \u2014 " +
                    f.T("platform.monitoringreport.of",
                        {{"part", f.Count(server.failures)}, {"whole", f.Count(server.checks)}}) +
                    ", ";
        line.share = ShareOf(f, server.failures, server.checks);
        // Strict again: 10 failures in 100 checks are not notable, 11 are.
        line.notable = Share(server.failures, server.checks) > kNotableShare;
      } else {
        line.server = f.T("platform.monitoringreport.server-unknown");
        line.text = " \u2014 " + f.Count(server.failures);
      }
      row.servers.push_back(std::move(line));
    }
    view.rows.push_back(std::move(row));
    // Charts go to the first kCharts distinct monitors in window order; a second window of the
    // same monitor adds a row but no chart.
    if (charted.size() < kCharts &&
        std::find(charted.begin(), charted.end(), window.monitor_id) == charted.end()) {
      charted.push_back(window.monitor_id);
    }
  }
  for (const auto& id : charted) {
    // A monitor the report cannot find is skipped and its place is not given to another.
    if (const auto* monitor = report.Monitor(id))
      view.charts.push_back(ChartOf(f, report, *monitor));
  }
  return view;
}

}  // namespace dravo::monitoringreport
