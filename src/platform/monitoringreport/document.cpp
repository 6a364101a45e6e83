/*
 * Turns a report input into the finished page in two steps: Build fills a View with worded pieces,
 * then Render hands that View to Write and wraps a failure. One Formatter, made from the input's
 * language and generation stamp, is passed to the helpers and sections, so they agree on language
 * and zone. A MonitorIndex made beside it points into the input's report and resolves monitor ids
 * to names. For a report on a single chain monitor, Build finally replaces the heading, headline
 * and tiles it has already set, so that step must come after the general ones.
 */
#include "platform/monitoringreport/document.h"

#include <algorithm>
#include <array>

#include "base/strings.h"
#include "l10n/lang.h"
#include "platform/htmlreport/style.h"
#include "platform/monitoringreport/chains.h"
#include "platform/monitoringreport/findings.h"
#include "platform/monitoringreport/sections.h"
#include "platform/monitoringreport/sections_models.h"

namespace dravo::monitoringreport {
namespace {

// Common start of the catalogue keys; calls in this namespace pass Key only what follows it, so
// "footer" becomes "platform.monitoringreport.footer".
constexpr std::string_view kKey = "platform.monitoringreport.";

std::string Key(std::string_view name) { return std::string(kKey) + std::string(name); }

// Label name, then the rest of its catalogue key.
constexpr std::array<std::pair<std::string_view, std::string_view>, 71> kLabels = {{
    {"hours", "hours"},
    {"summary", "summary"},
    {"monitors", "monitors"},
    {"monitorsOrder", "monitors-order"},
    {"monitor", "column-monitor"},
    {"availability", "column-availability"},
    {"percentiles", "column-percentiles"},
    {"failuresColumn", "column-failures"},
    {"incidentsColumn", "column-incidents"},
    {"unstableColumn", "column-unstable"},
    {"shapesColumn", "column-shapes"},
    {"latency", "latency"},
    {"latencyNone", "latency-none"},
    {"latencyScope", "latency-scope"},
    {"incidents", "incidents"},
    {"incidentsNone", "incidents-none"},
    {"number", "column-number"},
    {"start", "column-start"},
    {"duration", "column-duration"},
    {"monitorsList", "column-monitors"},
    {"cause", "column-cause"},
    {"server", "column-server"},
    {"failures", "failures"},
    {"failuresNone", "failures-none"},
    {"byCause", "by-cause"},
    {"byServer", "by-server"},
    {"count", "column-count"},
    {"shareFailures", "column-share"},
    {"monitorCount", "column-monitor-count"},
    {"most", "column-most"},
    {"checks", "column-checks"},
    {"ownShare", "column-own-share"},
    {"unstable", "unstable"},
    {"unstableNone", "unstable-none"},
    {"window", "column-window"},
    {"serverShares", "column-server-shares"},
    {"shapes", "shapes"},
    {"shapesNone", "shapes-none"},
    {"time", "column-time"},
    {"changes", "column-changes"},
    {"beforeAfter", "column-before-after"},
    {"accepted", "column-accepted"},
    {"field", "column-field"},
    {"was", "column-was"},
    {"now", "column-now"},
    {"exampleBefore", "column-example-before"},
    {"exampleAfter", "column-example-after"},
    {"method", "method"},
    {"raw", "raw"},
    {"column", "column-column"},
    {"meaning", "column-meaning"},
    {"legendClean", "legend-clean"},
    {"legendWarn", "legend-warn"},
    {"legendDown", "legend-down"},
    {"legendIncident", "legend-incident-cell"},
    {"legendWindow", "legend-window"},
    {"noData", "no-data"},
    {"chainSchema", "chain-schema"},
    {"chainSchemaIntro", "chain-schema-intro"},
    {"chainSteps", "chain-steps"},
    {"chainStep", "chain-column-step"},
    {"chainExecuted", "chain-column-executed"},
    {"chainBroke", "chain-column-broke"},
    {"chainP95", "chain-column-p95"},
    {"chainCause", "chain-column-cause"},
    {"chainIncidentsIntro", "chain-incidents-intro"},
    {"chainWhere", "chain-column-where"},
    {"chainAuth", "chain-auth"},
    {"chainToken", "chain-column-token"},
    {"chainRuns", "chain-column-runs"},
    {"chainWhen", "chain-column-when"},
}};

// Stands as the value of a tile that has nothing to measure, so that the tile keeps its place.
constexpr std::string_view kDash = "\u2014";
constexpr std::string_view kDot = " \u00b7 ";

// The separator goes before each part but the first, so an empty list gives an empty string and a
// single part stands without a separator.
std::string Joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

// Looks up the whole label table once for each document. The array size is written out by hand: a
// size above the number of entries would leave empty pairs at the end, and each distinct name must
// appear once to be kept.
Labels LabelsOf(const Formatter& f) {
  std::map<std::string, std::string, std::less<>> texts;
  // emplace keeps the first text of a repeated name and drops later ones without notice.
  for (const auto& [name, key] : kLabels) texts.emplace(name, f.T(Key(key)));
  return Labels(std::move(texts));
}

// The end of the period is exclusive. From Mar 3 00:00 to Mar 4 00:00 the last second is Mar 3
// 23:59:59, so both ends fall on one day and the title is a single date; without the subtraction
// it would name two days. Only the last date carries the year.
std::string PeriodTitle(const Formatter& f, base::Time from, base::Time to) {
  const auto& shared = f.Shared();
  base::Time last = to - std::chrono::seconds(1);
  if (f.SameDay(from, last)) return shared.DayYear(from);
  return shared.Day(from) + " \u2014 " + shared.DayYear(last);
}

// Unlike PeriodTitle, writes both ends with their clocks even when they share a day. An end at
// 09:00 is told as 08:59, its last second cut to minutes.
std::string PeriodText(const Formatter& f, base::Time from, base::Time to) {
  const auto& shared = f.Shared();
  base::Time last = to - std::chrono::seconds(1);
  return shared.Day(from) + ", " + shared.Clock(from) + " \u2014 " + shared.DayYear(last) + ", " +
         shared.Clock(last);
}

// The count only picks the wording, as in "stand prod" against "stands s1, s2"; the names
// themselves arrive as one joined text.
Html StandsPart(const Formatter& f, const std::vector<std::string>& stands) {
  return f.Rich(Key("description-stands"),
                {{"count", stands.size()}, {"stands", Joined(stands, ", ")}});
}

// Builds the title and the description, whose parts differ in content and order by scope: a host
// puts the monitor count first, a folder puts it last, and a single monitor leaves it out. Lists
// that are empty add no part, so Join never leaves a stray separator around them.
std::pair<Html, Html> Heading(const Formatter& f, std::size_t monitors, const Scope& scope) {
  Html count = htmlreport::Text(f.T(Key("monitor-count"), {{"count", monitors}}));
  std::vector<Html> parts;
  Html title;
  if (scope.kind == kScopeHost) {
    // The host name is passed in the second argument list, the one for ready markup, because it is
    // already wrapped as code.
    title = f.Rich(Key("title"), {}, {{"name", htmlreport::Code(scope.name)}});
    parts.push_back(count);
    if (!scope.folders.empty()) {
      parts.push_back(
          f.Rich(Key("description-folders"), {{"folders", Joined(scope.folders, ", ")}}));
    }
    if (!scope.stands.empty()) parts.push_back(StandsPart(f, scope.stands));
  } else if (scope.kind == kScopeMonitor) {
    title = f.Rich(Key("title"), {{"name", scope.name}});
    parts.push_back(htmlreport::Code(base::TrimSpace(scope.method + " " + scope.url)));
    if (!scope.stands.empty()) parts.push_back(StandsPart(f, scope.stands));
  } else {
    // Any kind other than host or monitor is worded as a folder, whose name appears both in the
    // title and in the description.
    title = f.Rich(Key("title"), {{"name", scope.name}});
    parts.push_back(f.Rich(Key("description-folder"), {{"name", scope.name}}));
    if (!scope.hosts.empty()) {
      parts.push_back(f.Rich(Key("description-hosts"), {{"count", scope.hosts.size()}},
                             {{"hosts", htmlreport::CodeList(scope.hosts)}}));
    }
    if (!scope.stands.empty()) parts.push_back(StandsPart(f, scope.stands));
    parts.push_back(count);
  }
  return {title, htmlreport::Join(parts, kDot)};
}

// `failures` is the total that the shares are taken of. Exactly half is not enough: 2 of 4 names
// nobody, while 3 of 5 does. Entries without a name are passed over even when they hold the
// majority, since there would be nothing to show.
std::optional<uptime::ServerTally> LeadServer(const std::vector<uptime::ServerTally>& servers,
                                              std::int64_t failures) {
  if (failures <= 0) return std::nullopt;
  for (const auto& server : servers) {
    if (!server.server.empty() && Share(server.failures, failures) > 0.5) return server;
  }
  return std::nullopt;
}

// Picks one of four wordings: no checks, no failures, failures mostly on one named server, or
// failures in general. The order matters, because the later wordings take for granted that there
// are both checks and failures.
std::pair<std::string, std::string> Headline(const Formatter& f, const uptime::Report& report) {
  const uptime::Tally& total = report.total;
  if (total.checks <= 0) return {f.T(Key("headline-empty")), "muted"};
  std::int64_t failures = total.Failures();
  if (failures == 0) return {f.T(Key("headline-clean"), {{"checks", total.checks}}), "ok"};
  // A period with failures is never told as fine, whatever its grade.
  std::string tone = total.Grade() == uptime::kGradeLow ? "bad" : "warn";
  l10n::Args args = {{"ratio", Availability(f, total.Availability().value_or(0))},
                     {"failures", failures},
                     {"checks", total.checks}};
  // The general arguments are extended only when a server leads: with 2 of 3 failures on one
  // server the share reads 66.7%.
  if (auto lead = LeadServer(report.servers, failures)) {
    args["share"] = ShareOf(f, lead->failures, failures);
    args["server"] = ServerName(lead->server);
    return {f.T(Key("headline-server"), args), tone};
  }
  return {f.T(Key("headline"), args), tone};
}

// The set folds several windows of one monitor into a single id, so its size counts monitors and
// not windows.
std::set<uptime::TargetID> UnstableMonitors(const uptime::Report& report) {
  std::set<uptime::TargetID> ids;
  for (const auto& window : report.unstable) ids.insert(window.monitor_id);
  return ids;
}

// Each branch adds exactly one tile, so there are six in a fixed order whatever the data, and a
// tile can be found by its position.
std::vector<Metric> Metrics(const Formatter& f, const uptime::Report& report) {
  const uptime::Tally& total = report.total;
  std::vector<Metric> tiles;
  tiles.reserve(6);
  if (total.checks > 0) {
    // The tone follows the grade alone here, unlike in Headline: 5 failures in 10000 checks leave
    // this tile "ok" while the headline says "warn".
    tiles.push_back({Availability(f, total.Availability().value_or(0)),
                     f.T(Key("metric-availability"), {{"count", total.Failures()}}),
                     std::string(ToneOf(total.Grade()))});
  } else {
    tiles.push_back({std::string(kDash), f.T(Key("metric-availability-none")), "muted"});
  }
  // The second of the pair is the large value and the first, p50, goes into the label. Without
  // percentiles a muted dash takes the tile's place.
  if (auto p = total.Percentiles()) {
    tiles.push_back({f.T(Key("ms"), {{"value", Ms(f, p->second)}}),
                     f.T(Key("metric-latency"), {{"p50", Ms(f, p->first)}}), ""});
  } else {
    tiles.push_back({std::string(kDash), f.T(Key("metric-latency-none")), "muted"});
  }
  tiles.push_back(
      {f.Count(total.checks),
       f.T(Key("metric-checks"), {{"count", total.checks}, {"monitors", report.monitors.size()}}),
       ""});
  if (report.incident_count == 0) {
    tiles.push_back({f.Count(0), f.T(Key("metric-incidents-none")), "ok"});
  } else {
    tiles.push_back(
        {f.Count(report.incident_count),
         f.T(Key("metric-incidents"),
             {{"count", report.incident_count}, {"downtime", Duration(f, report.downtime, true)}}),
         "bad"});
  }
  auto unstable = static_cast<std::int64_t>(UnstableMonitors(report).size());
  tiles.push_back({f.Count(unstable), f.T(Key("metric-unstable"), {{"count", unstable}}),
                   unstable > 0 ? "warn" : ""});
  auto shapes = static_cast<std::int64_t>(report.shapes.size());
  // Counts the changes not yet accepted. One of them is enough to turn the tile to "warn"; when
  // all are accepted, the total is shown without a tone.
  auto open = static_cast<std::int64_t>(std::count_if(report.shapes.begin(), report.shapes.end(),
                                                      [](const auto& e) { return !e.Accepted(); }));
  if (open > 0) {
    tiles.push_back({f.Count(shapes),
                     f.T(Key("metric-shapes-open"), {{"count", shapes}, {"open", open}}), "warn"});
  } else {
    tiles.push_back({f.Count(shapes), f.T(Key("metric-shapes"), {{"count", shapes}}), ""});
  }
  return tiles;
}

Html CountSuffix(const Formatter& f, std::int64_t n) {
  // The span is markup and must not be escaped, so the number is escaped by itself before it is
  // put inside.
  return Html::Trusted(" <span class=\"muted\">\u00b7 " + htmlreport::Text(f.Count(n)).str() +
                       "</span>");
}

// Shows at most three names and says how many more there are. For ids e, d, c, b, a out of ten
// monitors the result is the names of a, b and c, "and 2 more", then a muted 5. An id the index
// doesn't know adds an empty name.
Html MonitorList(const Formatter& f, const MonitorIndex& index, std::size_t monitors,
                 const std::vector<uptime::TargetID>& ids) {
  std::size_t n = ids.size();
  auto count = static_cast<std::int64_t>(n);
  // Compares counts only, so the ids are expected to be distinct and to belong to the report. A
  // report's only monitor is still called by its name.
  if (n > 1 && n == monitors) {
    return Html::Trusted(htmlreport::Text(f.T(Key("all-monitors"))).str() +
                         CountSuffix(f, count).str());
  }
  std::vector<std::string> names;
  names.reserve(n);
  for (const auto& id : ids) names.push_back(index[id].name);
  std::sort(names.begin(), names.end());
  // Sorting comes before the cut, so the three names shown don't depend on the order of the ids.
  // The minimum keeps the range inside the vector when there are fewer than three.
  std::string text = Joined({names.begin(), names.begin() + std::min<std::size_t>(n, 3)}, ", ");
  if (n > 3) text.append(" ").append(f.T(Key("and-more"), {{"count", count - 3}}));
  // Names are escaped here, once, after joining; the suffix is added afterwards because it is
  // markup already.
  std::string out = htmlreport::Text(text).str();
  if (n >= 2) out += CountSuffix(f, count).str();
  return Html::Trusted(std::move(out));
}

// The file name alone decides: a hash without a name still gives the "-no-file" key.
std::string WithFile(std::string_view key, const CSVFile& csv) {
  std::string out(key);
  if (csv.name.empty()) out += "-no-file";
  return out;
}

View Build(std::string_view product, std::string_view version, const Input& input) {
  const Formatter f(input.language, input.generated);
  // Holds pointers into input.report, which outlives it because both end within this call at the
  // latest.
  const MonitorIndex index(input.report);
  const uptime::Report& report = input.report;
  const std::string line = std::string(product) + " " + std::string(version);

  View v;
  v.style = htmlreport::Style();
  v.lang = f.Language();
  v.l = LabelsOf(f);
  v.document_title = f.T(Key("document-title"),
                         {{"name", input.scope.name},
                          {"period", PeriodTitle(f, report.period.from, report.period.to)}});
  std::tie(v.title, v.description) = Heading(f, report.monitors.size(), input.scope);
  v.meta = {
      {f.T(Key("period")), PeriodText(f, report.period.from, report.period.to)},
      {f.T(Key("zone")), f.Shared().ZoneName()},
      {f.T(Key("built")), f.Shared().Snapshot()},
      {f.T(Key("product")), line},
  };
  std::tie(v.headline, v.headline_tone) = Headline(f, report);
  v.metrics = Metrics(f, report);

  v.band = BandOf(f, report);
  v.findings = Findings(index, f, input);
  v.monitors = MonitorsOf(f, report);
  v.latency = LatencyOf(f, report);
  v.incidents = IncidentsOf(index, f, input);
  v.failures = FailuresOf(f, report);
  v.unstable = UnstableOf(index, f, report);
  v.shapes = ShapesOf(index, f, input);
  v.method = MethodOf(input.csv, report, f);
  v.raw = RawOf(f, input.csv);
  v.chains = ChainsOf(f, input);
  // A report on one chain monitor tells it in the chain's own words; its chain section then
  // stands in for the incidents.
  if (const auto* chain = ChainMonitor(input)) {
    v.chain_scope = true;
    // Overwrites only the heading, headline and tiles; the sections filled above stay in the view,
    // and Write leaves the incidents out when chain_scope is set.
    std::tie(v.title, v.description) = ChainHeading(f, input.scope, *chain);
    std::tie(v.headline, v.headline_tone) = ChainHeadline(f, *chain, input.mask);
    v.metrics = ChainMetrics(f, report, *chain);
  }

  // The same arguments go to both footer wordings. substr with a start of 0 accepts a hash shorter
  // than 12 characters, even an empty one, and returns what there is.
  v.footer = f.T(WithFile(Key("footer"), input.csv), {{"product", product},
                                                      {"version", version},
                                                      {"date", f.Shared().Snapshot()},
                                                      {"sum", input.csv.sha256.substr(0, 12)}});
  return v;
}

l10n::Result<void> Render(const Sink& out, std::string_view product, std::string_view version,
                          const Input& input) {
  // The view is complete before Write begins, so the sink receives nothing until then.
  auto written = Write(out, Build(product, version, input));
  if (!written) {
    // Keeps the sink's error as the cause: "disk full" reads "couldn’t build the HTML report: disk
    // full".
    return std::unexpected(l10n::Error::Wrap(written.error(), Key("error.build-html-report")));
  }
  return {};
}

// Stores addresses of the report's own entries, so the report must outlive the index and its
// monitor list must not change meanwhile. If an id repeats, the later entry wins.
MonitorIndex::MonitorIndex(const uptime::Report& report) {
  for (const auto& entry : report.monitors) monitors_[entry.monitor.id] = &entry.monitor;
}

// An unknown id gives a shared empty monitor instead of an error, so callers can read its name
// without a check and get an empty text.
const uptime::ReportMonitor& MonitorIndex::operator[](const uptime::TargetID& id) const {
  static const uptime::ReportMonitor kNone;
  auto it = monitors_.find(id);
  return it == monitors_.end() ? kNone : *it->second;
}

// A name missing from the table reads as an empty text, so a mistyped label shows up as a blank on
// the page and not as a failure.
const std::string& Labels::operator[](std::string_view name) const {
  static const std::string kNone;
  auto it = texts_.find(name);
  return it == texts_.end() ? kNone : it->second;
}

}  // namespace dravo::monitoringreport
