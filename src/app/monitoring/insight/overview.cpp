// The monitoring overview, the stand cards, and the statistics of one target.

#include "app/monitoring/insight/overview.h"

#include <algorithm>

#include "app/monitoring/insight/monitoring_insight.h"
#include "app/monitoring/insight/report_target.h"
#include "app/monitoring/monitoring.h"
#include "app/shared/errors.h"
#include "domain/apiclient/environment.h"
#include "domain/uptime/repository.h"
#include "domain/uptime/stands_book.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::app {
namespace {

using namespace std::chrono_literals;

// A fixed length of 24 hours, not a calendar day.
constexpr auto kDay = 24h;
// The most incidents the statistics of one target carry.
constexpr int kStatsIncidents = 20;

// Where a report of the period asked now begins, so that a figure of one period reads the same
// in the tree, the cards, insight and reports.
base::Time PeriodStart(const ReportClock& clock, std::string_view kind) {
  // A kind that does not resolve falls back to the last 24 hours, so callers have no error to
  // handle.
  auto bounds =
      ResolvePeriod(clock.now, clock.zone, clock.now, ReportPeriod{.kind = std::string(kind)});
  return bounds ? bounds->from : clock.now - kDay;
}

// Keeps the fraction: 1500 microseconds give 1.5.
double Milliseconds(uptime::Duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// A folder before its subfolders, in the tree's order.
void WalkFolders(const std::vector<uptime::Node>& nodes,
                 const std::function<void(const uptime::Node&)>& visit) {
  // Nodes other than folders are skipped together with anything below them.
  for (const uptime::Node& node : nodes) {
    if (node.kind != uptime::kNodeFolder) continue;
    visit(node);
    WalkFolders(node.children, visit);
  }
}

// How far back a chart reaches and how much time one point covers.
struct SeriesView {
  uptime::Duration span;
  uptime::Duration step;
};

// The steps keep the charts at a similar size: 60 points for an hour, 96 for a day, 168 for a week
// and 180 for a month.
SeriesView SeriesOf(std::string_view range) {
  if (range == "hour") return {1h, 1min};
  if (range == "week") return {7 * kDay, 1h};
  if (range == "month") return {30 * kDay, 4h};
  return {kDay, 15min};
}

}  // namespace

// Adds one target to the card. A status that is neither down nor passing raises only the number of
// targets, so failing and passed together can be less than it. The card shows the most severe
// status met, and on a tie the earlier one stays.
void OverviewStand::Tally(const MonitorState& state) {
  ++targets;
  if (state.status == uptime::kStatusDown) {
    ++failing;
  } else if (uptime::Passed(state.status)) {
    ++passed;
  }
  if (uptime::Severity(state.status) > uptime::Severity(status)) status = state.status;
  if (state.manual_at > manual_at) manual_at = state.manual_at;
}

// Builds the cards in three steps: one per environment from the stands of all folders, then their
// names, then the live states counted into them. Cards stand in the order the folder tree first
// mentions their environment.
l10n::Result<std::vector<OverviewStand>> OverviewStands(const base::Context& ctx,
                                                        MonitoringWorkspace& workspace,
                                                        const std::vector<MonitorState>& states,
                                                        const logging::Logger& logger) {
  vault::Monitors& store = workspace.Monitors();
  auto catalogue = store.Catalog(ctx);
  if (!catalogue) return std::unexpected(catalogue.error());
  // Folders whose stands cannot be read are logged, and the overview goes on without them.
  uptime::StandsBook book(
      store.Stands(ctx), [&logger](const std::string& folder, const l10n::Error& error) {
        logger.Warn("read folder stands", {{"folder", folder}, {"error", error}});
      });
  std::vector<OverviewStand> cards;
  WalkFolders(catalogue->tree, [&](const uptime::Node& folder) {
    for (const uptime::Stand& stand : book.OwnOf(folder.path).first) {
      // Stands of several folders on one environment share a card: two folders with the same
      // environment give one card listing both paths.
      auto card = std::find_if(cards.begin(), cards.end(), [&](const OverviewStand& c) {
        return c.environment_id == stand.environment_id;
      });
      if (card == cards.end()) {
        cards.push_back({.environment_id = stand.environment_id,
                         .status = std::string(uptime::kStatusUnknown)});
        // Adding a card may move the others in memory, so the iterator is taken anew.
        card = cards.end() - 1;
      }
      card->folders.push_back(folder.path);
      // One scheduled stand is enough to mark the whole card.
      card->scheduled = card->scheduled || stand.scheduled;
    }
  });
  // Without stands there is nothing to name, so the environments are not read and cannot fail the
  // call.
  if (cards.empty()) return cards;
  auto environments = workspace.Environments().List(ctx);
  if (!environments) return std::unexpected(environments.error());
  for (OverviewStand& card : cards) {
    auto found = std::find_if(environments->begin(), environments->end(),
                              [&](const auto& e) { return e.id.String() == card.environment_id; });
    // A stand can refer to an environment that is no longer listed. Its card stays, marked as
    // missing, and shows the id as its name, as does an environment with an empty name.
    card.missing = found == environments->end();
    card.name = card.missing ? std::string() : found->name;
    if (card.name.empty()) card.name = card.environment_id;
  }
  for (const MonitorState& state : states) {
    // Targets without an environment belong to no stand, and paused ones would distort the counts.
    if (state.environment.empty() || state.status == uptime::kStatusPaused) continue;
    auto card = std::find_if(cards.begin(), cards.end(), [&](const OverviewStand& c) {
      return c.environment_id == state.environment;
    });
    if (card != cards.end()) card->Tally(state);
  }
  return cards;
}

l10n::Result<MonitorOverview> MonitoringInsight::Overview(const base::Context& ctx, int limit) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  MonitorOverview overview;
  // Without a database the recent checks, uptime and latency stay empty, while the states and
  // stands are still filled.
  if (uptime::Repository* checks = (*open)->Checks()) {
    auto recent = checks->RecentAll(ctx, limit);
    if (!recent) return std::unexpected(recent.error());
    overview.recent = std::move(*recent);
    auto summaries = checks->Summaries(ctx, PeriodStart(ClockForReports(deps_), "day"));
    if (!summaries) return std::unexpected(summaries.error());
    for (const auto& [id, summary] : *summaries) {
      // A target without a ratio gets no entry, so the page can tell "no figure" from zero.
      if (auto share = summary.Ratio()) overview.uptime[id] = *share;
    }
    for (const auto& [id, beats] : overview.recent) {
      // The latency is that of the first passing beat among the recent ones. A target whose recent
      // beats all failed has no entry, since the time of a failed check says nothing about its
      // speed.
      auto passing = std::find_if(beats.begin(), beats.end(), [](const uptime::Beat& beat) {
        return beat.status == uptime::kStatusUp || beat.status == uptime::kStatusDegraded;
      });
      if (passing != beats.end()) overview.latency[id] = Milliseconds(passing->timing.total);
    }
  }
  // Taken once, so the list of states and the counts on the cards come from the same moment.
  overview.states = States();
  auto stands = OverviewStands(ctx, **open, overview.states, deps_.logger);
  if (!stands) return std::unexpected(stands.error());
  overview.stands = std::move(*stands);
  return overview;
}

l10n::Result<MonitorStats> MonitoringInsight::Stats(const base::Context& ctx,
                                                    const uptime::TargetID& target,
                                                    std::string_view range) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  MonitorStats stats;
  uptime::Repository* checks = (*open)->Checks();
  // A workspace without a database gives empty statistics, not an error.
  if (!checks) return stats;
  const ReportClock clock = ClockForReports(deps_);
  const base::Time now = clock.now;
  // Pairs each start with the field its share goes into. Day, week and month begin where reports
  // begin them; the year is simply the last 365 times 24 hours.
  const std::pair<base::Time, std::optional<double> MonitorUptime::*> spans[] = {
      {PeriodStart(clock, "day"), &MonitorUptime::day},
      {PeriodStart(clock, "week"), &MonitorUptime::week},
      {PeriodStart(clock, "month"), &MonitorUptime::month},
      {now - 365 * kDay, &MonitorUptime::year}};
  for (const auto& [since, share] : spans) {
    auto summary = checks->Summary(ctx, target, since);
    if (!summary) return std::unexpected(summary.error());
    stats.uptime.*share = summary->Ratio();
  }
  // Latency covers the last 24 hours whatever range is asked; the range changes only the series
  // below.
  auto durations = checks->Durations(ctx, target, now - kDay);
  if (!durations) return std::unexpected(durations.error());
  stats.latency = uptime::MeasureLatency(std::move(*durations));
  const SeriesView view = SeriesOf(range);
  auto series = checks->Series(ctx, target, now - view.span, view.step);
  if (!series) return std::unexpected(series.error());
  stats.series = std::move(*series);
  auto incidents = checks->Incidents(ctx, target, kStatsIncidents);
  if (!incidents) return std::unexpected(incidents.error());
  stats.incidents = std::move(*incidents);
  return stats;
}

l10n::Result<std::vector<uptime::Beat>> MonitoringInsight::Beats(const base::Context& ctx,
                                                                 const uptime::TargetID& target,
                                                                 std::int64_t before, int limit) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  uptime::Repository* checks = (*open)->Checks();
  // No database means no beats, as in Stats.
  if (!checks) return std::vector<uptime::Beat>{};
  return checks->Recent(ctx, target, before, limit);
}

}  // namespace dravo::app
