/*
 * Builds what the report says about monitors that run a chain of steps, optionally preceded by a
 * sign-in: the flow of nodes, the step table, the incidents, the sign-in outcomes, and the
 * heading, headline and tiles of a report on one such monitor. Break positions are shared by all
 * of it: -1 is the sign-in, 0 means no known place, and steps count from 1, while the step vectors
 * count from 0. ChainOf first finds the worst position and the highest share of breaks, then
 * passes that share down so that the bars have one scale. Functions taking a monitor read its
 * chain without checking it; ChainsOf and ChainMonitor are the places that test for one. Messages,
 * paths and request lines go through the mask before they reach a view.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

#include "base/strings.h"
#include "l10n/lang.h"
#include "platform/monitoringreport/chains.h"
#include "platform/monitoringreport/document.h"
#include "platform/monitoringreport/sections.h"

namespace dravo::monitoringreport {
namespace {

constexpr std::string_view kDash = "\u2014";
constexpr std::string_view kDot = " \u00b7 ";
// An incident longer than this is told in the danger colour.
constexpr std::chrono::minutes kLongIncident{10};
// Intervals below this are not run, so the heading never tells them.
constexpr std::int64_t kMinInterval = 20;

std::string Key(std::string_view name) { return "platform.monitoringreport." + std::string(name); }

// A run may reach further than the outline it was reported with; such a step has no calls.
const uptime::ChainNode& NodeAt(const uptime::ChainOutline& outline, std::size_t index) {
  // Static, because a reference to it is returned and has to outlive the call.
  static const uptime::ChainNode kNone;
  return index < outline.steps.size() ? outline.steps[index] : kNone;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  // Going through unsigned char matters: std::tolower is undefined for negative values, which a
  // plain char may hold for non-ASCII bytes.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string CallNames(const std::vector<uptime::ChainCall>& calls) {
  std::vector<std::string_view> names;
  for (const auto& call : calls) names.push_back(call.name);
  return fmt::format("{}", fmt::join(names, kDot));
}

std::string CallRequests(const std::vector<uptime::ChainCall>& calls) {
  std::vector<std::string> requests;
  for (const auto& call : calls) {
    // Trimming removes the joining space when the method or the path is empty. The text is copied
    // into the vector before the temporary it was cut from ends.
    requests.emplace_back(base::TrimSpace(call.method + " " + call.path));
  }
  return fmt::format("{}", fmt::join(requests, kDot));
}

// The step's last failure message of its main cause, localized and masked; empty without one.
std::string CauseMessage(const Formatter& f, const Mask& mask,
                         const uptime::ChainStepReport::MainCauseOf& main) {
  return mask.Text(l10n::PhraseIn(f.Language(), main.message));
}

// Fills what sign-in and step nodes have in common; ChainOf adds name, number and the worst and
// last flags.
ChainNodeView NodeOf(const Formatter& f, double top, const uptime::ChainStepReport& step,
                     const uptime::ChainNode& node, const Mask& mask) {
  ChainNodeView view;
  view.passes = fmt::format("{}", fmt::join(node.passes, ", "));
  view.bar = ScaledBar(top, step);
  view.tone = ShareTone(step);
  for (const auto& call : node.calls) {
    view.calls.push_back({call.method, Lower(call.method), mask.Text(call.path)});
  }
  // A step that did not run shows a dash, since 0 % would claim that it ran without breaking.
  // Share is dereferenced in the last branch alone, where there are both runs and breaks.
  if (step.executed == 0) {
    view.share = std::string(kDash);
  } else if (step.broke == 0) {
    view.share = Percent(f, 0, 0);
  } else {
    view.share = Percent(f, *step.Share(), 1);
  }
  view.of =
      f.T(Key("chain-of"), {{"part", f.Count(step.broke)}, {"whole", f.Count(step.executed)}});
  return view;
}

// Builds a table row for a step or for the sign-in. Title and request come in finished, and the
// request has to be masked by the caller already; only the cause message is masked here. The
// latency, break and cause texts stay empty when there is nothing to tell.
ChainStepRow StepRow(const Formatter& f, std::string title, std::string request, double top,
                     const uptime::ChainStepReport& step, const Mask& mask) {
  ChainStepRow row;
  row.title = std::move(title);
  row.request = std::move(request);
  row.executed = f.Count(step.executed);
  row.bar = ScaledBar(top, step);
  row.tone = ShareTone(step);
  if (auto p = step.Percentiles()) row.p95 = Ms(f, p->second);
  if (step.broke > 0) {
    row.broke = f.Count(step.broke) + std::string(kDot) + Percent(f, step.Share().value_or(0), 1);
  }
  if (auto main = step.MainCause()) {
    row.detail = CauseName(f, main->cause);
    row.cause = CauseMessage(f, mask, *main);
    // Without a message the cause's name stands in, so a row with a main cause does not end up
    // with an empty cause text.
    if (row.cause.empty()) row.cause = row.detail;
  }
  return row;
}

// Adds the sign-in mark to a square's class: "x" becomes "x k", and an empty class becomes "k"
// without a leading space.
std::string MarkClass(std::string_view square, bool sign_in) {
  if (!sign_in) return std::string(square);
  return square.empty() ? "k" : std::string(square) + " k";
}

// Draws a run as squares: empty for passed, "x" for the break, "n" for not reached or not known.
// With a sign-in, four steps and a break at 3 this gives "k", "", "", "x", "n". A break at -1
// gives "x k" and then "n" for the steps.
std::vector<std::string> Strip(const uptime::ChainReport& chain, std::int64_t break_at) {
  std::vector<std::string> strip;
  if (chain.outline.sign_in) {
    strip.push_back(MarkClass(break_at == -1 ? "x" : break_at == 0 ? "n" : "", true));
  }
  for (std::int64_t k = 1; k <= static_cast<std::int64_t>(chain.steps.size()); ++k) {
    // A break at the sign-in or at no known place says nothing good about a step, so both cases
    // leave the steps at "n".
    if (break_at <= 0 || break_at < k) {
      strip.push_back("n");
    } else {
      strip.push_back(k < break_at ? "" : "x");
    }
  }
  return strip;
}

// Returns the rows together with their summary, the number of incidents and their summed duration.
// The summary is empty when there are no incidents.
std::pair<std::vector<ChainIncidentRow>, std::string> ChainIncidents(
    const Mask& mask, const uptime::ChainReport& chain, const Formatter& f) {
  std::vector<ChainIncidentRow> rows;
  uptime::Duration total{};
  for (const auto& incident : chain.incidents) {
    ChainIncidentRow row;
    row.start = f.Minute(incident.start);
    row.duration = Duration(f, incident.Duration(), true);
    row.cause = mask.Text(l10n::PhraseIn(f.Language(), incident.message));
    row.where = WhereOf(f, incident.break_at);
    row.strip = Strip(chain, incident.break_at);
    // Strictly longer: an incident of exactly 10 minutes keeps the normal colour unless it is
    // still open.
    if (incident.Duration() > kLongIncident) row.tone = "bad";
    // An open incident is shown as bad however short it is. There is room for one note, so being
    // open wins over having started before the period.
    if (incident.open) {
      row.tone = "bad";
      row.note = f.T(Key("incident-open"));
    } else if (incident.started_before) {
      row.note = f.T(Key("incident-before"));
    }
    total += incident.Duration();
    rows.push_back(std::move(row));
  }
  std::string count;
  if (!rows.empty()) {
    count = f.Count(static_cast<std::int64_t>(rows.size())) + std::string(kDot) +
            Duration(f, total, true);
  }
  return {std::move(rows), std::move(count)};
}

// Tells refreshes made ahead apart from those made after a 401; with neither there is a dash
// instead of two zeros.
std::string RefreshedWhen(const Formatter& f, std::int64_t ahead, std::int64_t after) {
  if (ahead == 0 && after == 0) return std::string(kDash);
  return f.T(Key("chain-auth-refreshed-when"),
             {{"ahead", f.Count(ahead)}, {"after", f.Count(after)}});
}

// The rows are reused, refreshed, signed in and failed, in that order. A chain without a sign-in
// gives no rows at all.
std::vector<ChainAuthRow> AuthRows(const Formatter& f, const uptime::ChainReport& chain) {
  if (!chain.outline.sign_in) return {};
  const uptime::AuthOutcomes& o = chain.outcomes;
  return {
      {htmlreport::Text(f.T(Key("chain-auth-reused"))), f.Count(o.reused),
       f.T(Key("chain-auth-reused-when"))},
      {f.Rich(Key("chain-auth-refreshed"), {}, {{"token", htmlreport::Code("refresh_token")}}),
       f.Count(o.Refreshes()), RefreshedWhen(f, o.refreshed, o.refreshed_on_401)},
      {htmlreport::Text(f.T(Key("chain-auth-signed-in"))), f.Count(o.SignIns()),
       Moments(f, o.signed_in_at, o.SignIns())},
      {htmlreport::Text(f.T(Key("chain-auth-failed"))), f.Count(o.failed),
       Moments(f, o.failed_at, o.failed)},
  };
}

std::string StepsText(const Formatter& f, const uptime::ChainOutline& outline) {
  return f.T(Key(outline.sign_in ? "chain-steps-auth" : "chain-steps-count"),
             {{"count", outline.steps.size()}});
}

}  // namespace

// The highest share of breaks among the sign-in and the steps, which becomes the full width of the
// bars. Parts without a share count as 0, so the result is 0 when nothing broke.
double TopShare(const uptime::ChainReport& chain) {
  double top = 0;
  if (chain.outline.sign_in) top = chain.auth.Share().value_or(0);
  for (const auto& step : chain.steps) top = std::max(top, step.Share().value_or(0));
  return top;
}

// The width is relative to the worst part, not to 100 %: with a top share of 2 %, a step that
// broke in 0.5 % of its runs gets 25.0%. The early return also prevents a division by zero and
// reading a share that a step without runs may lack.
std::string ScaledBar(double top, const uptime::ChainStepReport& step) {
  if (step.executed == 0 || step.broke == 0 || top <= 0) return "width:0%";
  // Capped at the full width in case the given top is below the step's own share.
  double width = std::min(*step.Share() / top, 1.0) * 100;
  // Rounded before formatting so that ties go up: 12.25 becomes 12.3.
  return fmt::format("width:{:.1f}%", std::round(width * 10) / 10);
}

std::string ShareTone(const uptime::ChainStepReport& step) {
  // No tone without breaks. Below the mark, 9 of 1000 gives 900 against 1000 and stays "warn".
  if (step.executed == 0 || step.broke == 0) return {};
  // Compared in whole numbers: 10 of 1000 is exactly the 1 % mark.
  return step.broke * 100 >= step.executed ? "bad" : "warn";
}

// The first call's name stands for the step. A missing or blank name falls back to the step's
// number, which is the index plus one.
std::string StepName(const Formatter& f, std::size_t index, const uptime::ChainNode& node) {
  if (!node.calls.empty() && !base::TrimSpace(node.calls.front().name).empty()) {
    return node.calls.front().name;
  }
  return f.T(Key("chain-step"), {{"step", index + 1}});
}

// Besides 0, negative positions other than -1 also read as no known place.
std::string WhereOf(const Formatter& f, std::int64_t break_at) {
  if (break_at == -1) return f.T(Key("chain-where-auth"));
  if (break_at <= 0) return f.T(Key("chain-where-none"));
  return f.T(Key("chain-where-step"), {{"step", break_at}});
}

// The list may hold fewer moments than total; the rest is told as a number, so 3 moments of 5 end
// with a count of 2 more. An empty list gives a dash whatever the total is.
std::string Moments(const Formatter& f, const std::vector<base::Time>& moments,
                    std::int64_t total) {
  if (moments.empty()) return std::string(kDash);
  std::vector<std::string> texts;
  for (const auto& at : moments) texts.push_back(f.Minute(at));
  std::string out = fmt::format("{}", fmt::join(texts, ", "));
  const auto shown = static_cast<std::int64_t>(moments.size());
  if (total > shown) out += " " + f.T(Key("and-more"), {{"count", total - shown}});
  return out;
}

// The monitor must have a chain. Nodes and table rows are built in the same order, the sign-in
// first and then the steps, and both walk the reported steps rather than the outline, so steps
// beyond the outline still appear.
ChainView ChainOf(const Mask& mask, const uptime::MonitorReport& monitor, const Formatter& f) {
  const uptime::ChainReport& chain = *monitor.chain;
  const uptime::ChainOutline& outline = chain.outline;
  ChainView view;
  view.title = f.T(Key("chain-title"), {{"name", monitor.monitor.name}});
  const auto worst = chain.Worst();
  const std::int64_t worst_at = worst ? worst->position : 0;  // 0: nothing broke
  // Computed once over the whole chain, so that bars in the flow and in the table can be compared.
  const double top = TopShare(chain);

  if (outline.sign_in) {
    ChainNodeView node = NodeOf(f, top, chain.auth, *outline.sign_in, mask);
    node.auth = true;
    node.name = f.T(Key("chain-auth-node"));
    node.detail = CallNames(outline.sign_in->calls);
    // The sign-in node names its calls in the detail line, so the call list that NodeOf filled is
    // dropped.
    node.calls.clear();
    node.worst = worst_at == -1;
    view.nodes.push_back(std::move(node));
    view.legend = f.T(Key(chain.auth.broke == 0 ? "chain-auth-legend-clean" : "chain-auth-legend"));
  }
  for (std::size_t i = 0; i < chain.steps.size(); ++i) {
    const uptime::ChainNode& outline_node = NodeAt(outline, i);
    ChainNodeView node = NodeOf(f, top, chain.steps[i], outline_node, mask);
    node.number = std::to_string(i + 1);
    node.name = StepName(f, i, outline_node);
    // Converts the index to a position counted from 1. A worst_at of 0 therefore matches no step.
    node.worst = worst_at == static_cast<std::int64_t>(i) + 1;
    view.nodes.push_back(std::move(node));
  }
  // Set after both the sign-in and the steps are in, so that a chain with a sign-in alone has its
  // last node marked too.
  if (!view.nodes.empty()) view.nodes.back().last = true;

  if (outline.sign_in) {
    view.steps.push_back(StepRow(f, f.T(Key("chain-auth-node")),
                                 mask.Text(CallRequests(outline.sign_in->calls)), top, chain.auth,
                                 mask));
  }
  for (std::size_t i = 0; i < chain.steps.size(); ++i) {
    const uptime::ChainNode& outline_node = NodeAt(outline, i);
    view.steps.push_back(
        StepRow(f, std::to_string(i + 1) + std::string(kDot) + StepName(f, i, outline_node),
                mask.Text(CallRequests(outline_node.calls)), top, chain.steps[i], mask));
  }
  std::tie(view.incidents, view.count) = ChainIncidents(mask, chain, f);
  view.auth = AuthRows(f, chain);
  return view;
}

std::vector<ChainView> ChainsOf(const Formatter& f, const Input& input) {
  std::vector<ChainView> views;
  for (const auto& monitor : input.report.monitors) {
    // This test is what ChainOf relies on when it reads the chain.
    if (monitor.chain) views.push_back(ChainOf(input.mask, monitor, f));
  }
  return views;
}

// Gives the monitor when the report is scoped to a single monitor and that one runs a chain,
// otherwise null. The pointer leads into input's report, so it lives no longer than that.
const uptime::MonitorReport* ChainMonitor(const Input& input) {
  const auto& monitors = input.report.monitors;
  if (input.scope.kind != kScopeMonitor || monitors.size() != 1 || !monitors.front().chain) {
    return nullptr;
  }
  return &monitors.front();
}

// Returns the title and the description line, whose parts are folders, hosts, number of steps and
// interval, in that order.
std::pair<Html, Html> ChainHeading(const Formatter& f, const Scope& scope,
                                   const uptime::MonitorReport& monitor) {
  Html title = htmlreport::Text(f.T(Key("chain-title"), {{"name", scope.name}}));
  std::vector<Html> parts;
  for (const auto& folder : scope.folders) {
    parts.push_back(f.Rich(Key("description-folder"), {{"name", folder}}));
  }
  for (const auto& host : scope.hosts) {
    parts.push_back(f.Rich(Key("chain-host"), {}, {{"host", htmlreport::Code(host)}}));
  }
  parts.push_back(htmlreport::Text(StepsText(f, monitor.chain->outline)));
  // A configured interval of 5 seconds is told as 20.
  const auto interval = std::max(monitor.monitor.interval_seconds, kMinInterval);
  parts.push_back(htmlreport::Text(
      f.T(Key("chain-every"), {{"interval", Duration(f, std::chrono::seconds(interval), false)}})));
  return {title, htmlreport::Join(parts, kDot)};
}

// Returns the sentence and its tone, picking the most specific wording the data allows: no runs,
// no breaks, breaks without a known place, with a place, and with a place and a cause. The
// arguments are collected along the way, so each wording finds those of the earlier ones too.
std::pair<std::string, std::string> ChainHeadline(const Formatter& f,
                                                  const uptime::MonitorReport& monitor,
                                                  const Mask& mask) {
  const uptime::ChainReport& chain = *monitor.chain;
  if (chain.runs <= 0) return {f.T(Key("headline-empty")), "muted"};
  if (chain.broken == 0) return {f.T(Key("chain-headline-clean"), {{"count", chain.runs}}), "ok"};
  // The tone follows the grade of the monitor's tally, whereas the ratio in the sentence is
  // counted from the chain's runs.
  std::string tone = monitor.tally.Grade() == uptime::kGradeLow ? "bad" : "warn";
  l10n::Args args = {{"ratio", Availability(f, Share(chain.Passed(), chain.runs))},
                     {"part", f.Count(chain.broken)},
                     {"whole", f.Count(chain.runs)}};
  const auto worst = chain.Worst();
  if (!worst) return {f.T(Key("chain-headline"), args), tone};
  // Position -1 has to be told apart before the vector is indexed, since subtracting one from it
  // would give no valid index.
  const bool at_auth = worst->position == -1;
  // The worst position counts from 1, within the step reports Worst looked at.
  const uptime::ChainStepReport& node =
      at_auth ? chain.auth : chain.steps[static_cast<std::size_t>(worst->position - 1)];
  if (at_auth) {
    args["place"] = f.T(Key("chain-at-auth"));
  } else {
    const auto index = static_cast<std::size_t>(worst->position - 1);
    args["place"] = f.T(
        Key("chain-at-step"),
        {{"step", worst->position}, {"name", StepName(f, index, NodeAt(chain.outline, index))}});
  }
  args["count"] = f.Count(node.broke);
  if (auto main = node.MainCause()) {
    // A main cause without a message is not enough for the wording with a cause; it falls through
    // to the one with place and count.
    if (std::string cause = CauseMessage(f, mask, *main); !cause.empty()) {
      args["cause"] = std::move(cause);
      return {f.T(Key("chain-headline-cause"), args), tone};
    }
  }
  return {f.T(Key("chain-headline-worst"), args), tone};
}

// Gives four tiles, and a fifth for chains with a sign-in. Tiles without data keep their place
// with a dash, so the order stays the same.
std::vector<Metric> ChainMetrics(const Formatter& f, const uptime::Report& report,
                                 const uptime::MonitorReport& monitor) {
  const uptime::ChainReport& chain = *monitor.chain;
  std::vector<Metric> tiles;
  // Without runs there is no ratio to grade, so the tile is muted instead of showing 0 %.
  if (chain.runs > 0) {
    const double passed = Share(chain.Passed(), chain.runs);
    tiles.push_back({Availability(f, passed),
                     f.T(Key("chain-metric-passed"), {{"count", f.Count(chain.broken)}}),
                     std::string(ToneOf(uptime::GradeOf(passed)))});
  } else {
    tiles.push_back({std::string(kDash), f.T(Key("metric-availability-none")), "muted"});
  }
  if (auto p = monitor.tally.Percentiles()) {
    tiles.push_back(
        {f.T(Key("ms"), {{"value", Ms(f, p->first)}}),
         f.T(Key("chain-metric-latency"), {{"p95", f.T(Key("ms"), {{"value", Ms(f, p->second)}})}}),
         ""});
  } else {
    tiles.push_back({std::string(kDash), f.T(Key("metric-latency-none")), "muted"});
  }
  tiles.push_back({f.Count(chain.runs),
                   f.T(Key("chain-metric-runs"),
                       {{"count", chain.runs}, {"steps", StepsText(f, chain.outline)}}),
                   ""});
  // The incidents tile is the one of every report.
  tiles.push_back(Metrics(f, report)[3]);
  if (chain.outline.sign_in) {
    const std::int64_t sign_ins = chain.outcomes.SignIns();
    tiles.push_back({f.Count(sign_ins),
                     f.T(Key("chain-metric-auth"),
                         {{"count", sign_ins}, {"refreshes", chain.outcomes.Refreshes()}}),
                     ""});
  }
  return tiles;
}

}  // namespace dravo::monitoringreport
