/*
 * Turns a chain monitor's checks and period reports into the DTOs sent to the page.
 * ToChainInsightDTO drives the period's side: it sends the sign-in and each reported step through
 * ChainNodeDTO and adds the sign-in's outcomes and the breaks. Outline and report are joined by
 * position alone, so a step's index is what ties its calls to its figures. ToChainBeatDTO stands
 * apart and converts the chain part of a single check. The functions keep no state between calls.
 */
#include "api/monitoring/monitoring_chain_dto.h"

#include <utility>

#include "api/chain_dto.h"
#include "api/monitoring/monitoring_insight_dto.h"
#include "app/monitoring/insight/monitoring_insight.h"

namespace dravo::api {
namespace {

// Null rather than 0 when there is nothing to divide by, so "never ran" stays distinct from "never
// broke": 6 of 8 gives 0.75, 0 of 8 gives 0.0 and 0 of 0 gives null.
std::optional<double> Ratio(std::int64_t part, std::int64_t whole) {
  if (whole <= 0) return std::nullopt;
  return static_cast<double>(part) / static_cast<double>(whole);
}

// The step's name is its first call's; a step the outline lacks (the chain was edited since)
// and a node without calls have none.
const uptime::ChainNode& OutlineStep(const uptime::ChainOutline& outline, std::size_t at) {
  // Static because the function returns a reference; a local node would be gone by the time the
  // caller reads it.
  static const uptime::ChainNode kNone{};
  return at < outline.steps.size() ? outline.steps[at] : kNone;
}

}  // namespace

std::optional<ChainBeatDTO> ToChainBeatDTO(const std::optional<uptime::ChainBeat>& chain) {
  if (!chain) return std::nullopt;
  ChainBeatDTO out{.break_at = chain->break_at,
                   .auth = std::string(uptime::Name(chain->auth)),
                   .renewal = std::string(uptime::Name(chain->renewal)),
                   .auth_ms = Milliseconds(chain->auth_total),
                   .steps_ms = {}};
  out.steps_ms.reserve(chain->steps.size());
  // The order is kept, so the entry at index 0 belongs to the first step.
  for (auto step : chain->steps) out.steps_ms.push_back(Milliseconds(step));
  return out;
}

std::vector<std::string> Timestamps(const std::vector<base::Time>& times) {
  std::vector<std::string> out;
  out.reserve(times.size());
  for (base::Time t : times) out.push_back(ZonedTimeText(t));
  return out;
}

ChainAuthOutcomesDTO ChainOutcomesDTO(const uptime::AuthOutcomes& outcomes) {
  return {.reused = outcomes.reused,
          .refreshed = outcomes.refreshed,
          .refreshed_on_401 = outcomes.refreshed_on_401,
          .signed_in = outcomes.signed_in,
          .signed_in_on_401 = outcomes.signed_in_on_401,
          .failed = outcomes.failed,
          .signed_in_at = Timestamps(outcomes.signed_in_at),
          .failed_at = Timestamps(outcomes.failed_at)};
}

// The node supplies the calls and passes, the report the figures. With an empty node the figures
// still come out, beside an empty name and empty lists.
ChainNodeInsightDTO ChainNodeDTO(const uptime::ChainNode& node, int number, std::string name,
                                 const uptime::ChainStepReport& report) {
  ChainNodeInsightDTO out;
  out.number = number;
  out.name = std::move(name);
  out.calls.reserve(node.calls.size());
  for (const uptime::ChainCall& call : node.calls) {
    out.calls.push_back({.name = call.name, .method = call.method, .path = call.path});
  }
  out.passes = node.passes;
  out.executed = report.executed;
  out.broke = report.broke;
  out.share = Ratio(report.broke, report.executed);
  // The pair holds p50 first and p95 second; without percentiles both stay null together.
  if (auto percentiles = report.Percentiles()) {
    out.p50_ms = percentiles->first;
    out.p95_ms = percentiles->second;
  }
  // Cause and message come from the same main cause, so the text shown fits the cause. Without one
  // both stay empty.
  if (auto main = report.MainCause()) {
    out.cause = main->cause;
    out.message = ToPhraseDTO(main->message);
  }
  return out;
}

ChainInsightDTO ToChainInsightDTO(const app::ChainInsight& insight) {
  const uptime::ChainReport& report = insight.report;
  const uptime::MonitorReport& monitor = insight.monitor;
  ChainInsightDTO out;
  out.name = insight.name;
  out.from = ZonedTimeText(insight.period.from);
  out.to = ZonedTimeText(insight.period.to);
  out.runs = report.runs;
  out.broken = report.broken;
  out.passed = report.Passed();
  // This share counts passed runs: 2 of 8 gives 0.25.
  out.share = Ratio(report.Passed(), report.runs);
  // Latency, incidents and downtime come from the monitor's own report; runs and breaks come from
  // the chain's.
  if (auto percentiles = monitor.tally.Percentiles()) {
    out.p50_ms = percentiles->first;
    out.p95_ms = percentiles->second;
  }
  out.incidents = static_cast<int>(monitor.incidents);
  out.downtime_ms = WholeMilliseconds(monitor.downtime);
  if (auto worst = report.Worst()) out.worst = worst->position;
  // The outline decides here, not the runs: a chain with a sign-in gets its node and outcomes even
  // when every count is 0. The two are set together, which the header promises.
  if (report.outline.sign_in) {
    out.auth = ChainNodeDTO(*report.outline.sign_in, 0, {}, report.auth);
    out.outcomes = ChainOutcomesDTO(report.outcomes);
  }
  out.steps.reserve(report.steps.size());
  // Goes by the report's steps, not the outline's. With two steps in the outline and three in the
  // report, the third gets number 3, an empty name and no calls, but keeps its figures.
  for (std::size_t i = 0; i < report.steps.size(); ++i) {
    const uptime::ChainNode& node = OutlineStep(report.outline, i);
    std::string name = node.calls.empty() ? std::string() : node.calls.front().name;
    out.steps.push_back(
        ChainNodeDTO(node, static_cast<int>(i) + 1, std::move(name), report.steps[i]));
  }
  out.breaks.reserve(report.incidents.size());
  for (const uptime::ChainIncident& incident : report.incidents) {
    out.breaks.push_back({.start = ZonedTimeText(incident.start),
                          .end = ZonedTimeText(incident.end),
                          .duration_ms = Milliseconds(incident.Duration()),
                          .open = incident.open,
                          .started_before = incident.started_before,
                          .break_at = incident.break_at,
                          .cause = incident.cause,
                          .message = ToPhraseDTO(incident.message),
                          .server = incident.server});
  }
  return out;
}

}  // namespace dravo::api
