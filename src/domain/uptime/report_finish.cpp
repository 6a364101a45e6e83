// Finishing a report: open windows closed, incidents clipped and grouped, cells set, monitors
// sorted, latency columns and server and cause tallies built.

#include <algorithm>
#include <chrono>
#include <tuple>

#include "domain/uptime/report_builder.h"

namespace dravo::uptime {
namespace {

// Availability with 0 for a monitor without checks.
double AvailabilityOrZero(const Tally& tally) { return tally.Availability().value_or(0); }

// Checked monitors first, least available first, more failures first, then by name.
bool MonitorBefore(const MonitorReport& a, const MonitorReport& b) {
  // Two rows without checks both read as 0 availability below, so between them only failures and
  // then the name decide.
  const bool checked_a = a.tally.checks > 0;
  const bool checked_b = b.tally.checks > 0;
  if (checked_a != checked_b) return checked_a;
  const double av_a = AvailabilityOrZero(a.tally);
  const double av_b = AvailabilityOrZero(b.tally);
  if (av_a != av_b) return av_a < av_b;
  if (a.tally.Failures() != b.tally.Failures()) return a.tally.Failures() > b.tally.Failures();
  return a.monitor.name < b.monitor.name;
}

// The length of the union of the intervals.
Duration Union(std::vector<std::pair<base::Time, base::Time>> intervals) {
  // Sorting by start lets one pass suffice: whatever has been counted ends at `reach`, and no
  // later interval starts before the current one. For 0-10, 5-12 and 20-25 the sum is 10 + 2 + 5 =
  // 17.
  std::sort(intervals.begin(), intervals.end());
  Duration sum{};
  base::Time reach{};
  bool any = false;
  for (const auto& [start, end] : intervals) {
    // `any` makes the first interval count whatever its start, since a default `reach` is itself a
    // time that a start could equal or precede.
    if (!any || start > reach) {
      sum += end - start;
      reach = end;
      any = true;
    } else if (end > reach) {
      sum += end - reach;
      reach = end;
    }
  }
  return sum;
}

template <class T>
void AddOnce(std::vector<T>& list, const T& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

// Breaks the ties MonitorBefore leaves by row index, so two different rows never rank equal.
// SettleCells needs that because a partial sort isn't stable, and it gives the same order as the
// stable sort in Finish.
bool ReportBuilder::Outranks(std::size_t a, std::size_t b) const {
  const MonitorReport& x = monitors_[a].report;
  const MonitorReport& y = monitors_[b].report;
  if (MonitorBefore(x, y)) return true;
  return !MonitorBefore(y, x) && a < b;
}

// Clips incidents to the period, records them on their rows and merges those that share a start
// minute and cause. It reads which rows still have cells and fills `outages` and `down`, so it has
// to run after SettleCells and before the loop in Finish that turns them into downtime and cell
// states.
void ReportBuilder::GroupIncidents(const std::vector<Incident>& incidents, Report& report) {
  using GroupKey = std::pair<std::int64_t, Cause>;
  // Holds positions in `report.incidents`, not pointers, because appending may move the groups.
  // The positions go stale at the sort below, when the map is no longer used.
  std::map<GroupKey, std::size_t> groups;
  for (const Incident& incident : incidents) {
    auto row = index_.find(incident.monitor_id);
    if (row == index_.end()) continue;
    MonitorAcc& acc = monitors_[row->second];
    // An incident that ends exactly at the period's end counts as open too, because its recovery
    // falls outside the half-open period.
    const bool open = incident.Open() || !(incident.ended_at < period_.to);
    const base::Time end = open ? period_.to : incident.ended_at;
    const bool started_before = incident.started_at < period_.from;
    const base::Time start = started_before ? period_.from : incident.started_at;
    // Drops incidents that end at or before the period's start or begin at or after its end,
    // before any counter is touched.
    if (!(end > start)) continue;
    ++report.incident_count;
    ++acc.report.incidents;
    acc.outages.emplace_back(start, end);
    // A row whose cells were dropped has no strip to mark, but its outage is already recorded for
    // downtime. `down` is sized at the first outage, so an empty one means no cell was down.
    if (!acc.cells.empty()) {
      if (acc.down.empty()) acc.down.resize(acc.cells.size());
      const std::int64_t first = std::max<std::int64_t>(period_.Cell(start), 0);
      // The end is exclusive, hence the nanosecond taken off: with hour cells from midnight, an
      // outage from 01:00 to 02:00 marks cell 1 and not cell 2.
      const std::int64_t last =
          std::min<std::int64_t>(period_.Cell(end - std::chrono::nanoseconds(1)), cells_ - 1);
      for (std::int64_t c = first; c <= last; ++c) acc.down[static_cast<std::size_t>(c)] = true;
    }
    // Replaced before the key is built, so incidents with an empty cause share groups with those
    // that carry kCauseUnknown.
    const Cause cause = incident.cause.empty() ? Cause(kCauseUnknown) : incident.cause;
    if (acc.report.chain) {
      acc.report.chain->incidents.push_back(ChainIncident{.start = start,
                                                          .end = end,
                                                          .started_before = started_before,
                                                          .open = open,
                                                          .break_at = incident.step,
                                                          .cause = cause,
                                                          .message = incident.message,
                                                          .server = incident.server});
    }
    // Uses the start before clipping. Incidents that began in different minutes before the period
    // stay apart, although their clipped starts are equal.
    const auto seconds =
        std::chrono::floor<std::chrono::seconds>(incident.started_at.time_since_epoch()).count();
    // Truncated toward zero, like the stored minute.
    GroupKey key{seconds / 60, cause};
    auto found = groups.find(key);
    if (found != groups.end()) {
      IncidentGroup& group = report.incidents[found->second];
      // A monitor with two incidents in the same minute is listed once, while `incident_count` has
      // counted both.
      AddOnce(group.monitors, acc.report.monitor.id);
      if (!incident.server.empty()) AddOnce(group.servers, incident.server);
      group.started_before = group.started_before || started_before;
      group.open = group.open || open;
      group.start = std::min(group.start, start);
      group.end = std::max(group.end, end);
      continue;
    }
    // The size is read before the push below, so it is the index the new group will get.
    groups.emplace(std::move(key), report.incidents.size());
    IncidentGroup group;
    group.start = start;
    group.end = end;
    group.started_before = started_before;
    group.open = open;
    group.monitors = {acc.report.monitor.id};
    group.cause = cause;
    // Keeps the incident unclipped, as the first of its group in input order.
    group.first = incident;
    if (!incident.server.empty()) group.servers.push_back(incident.server);
    report.incidents.push_back(std::move(group));
  }
  // Groups clipped to the period's start all tie here; stability keeps them in the order their
  // first incidents arrived.
  std::stable_sort(
      report.incidents.begin(), report.incidents.end(),
      [](const IncidentGroup& a, const IncidentGroup& b) { return a.start < b.start; });
}

// Consumes the builder: windows and rows are moved out, so it can be called only on an rvalue.
Report ReportBuilder::Finish(const std::vector<Incident>& incidents) && {
  Report report;
  report.period = period_;
  for (MonitorAcc& acc : monitors_) {
    if (auto window = acc.detector.Finish()) CloseWindow(acc, std::move(*window));
  }
  // Must follow the closing of open windows, since those can still earn a row its chart, and
  // precede the move of `unstable_`, which it reads.
  if (kept_) SettleCells();
  GroupIncidents(incidents, report);
  FinishShapes(report);
  report.unstable = std::move(unstable_);
  for (MonitorAcc& acc : monitors_) {
    MonitorReport& row = acc.report;
    row.downtime = Union(std::move(acc.outages));
    row.cells.resize(acc.cells.size());
    for (std::size_t j = 0; j < acc.cells.size(); ++j) {
      const CellAcc& cell = acc.cells[j];
      CellState state = CellState::kOK;
      // An outage wins over everything else, even in a cell without checks. A remark alone gives
      // kWarn with a failure count of 0.
      if (!acc.down.empty() && acc.down[j]) {
        state = CellState::kDown;
      } else if (cell.checks == 0) {
        state = CellState::kNone;
      } else if (cell.failures > 0 || cell.remark) {
        state = CellState::kWarn;
      }
      row.cells[j] = Cell{state, cell.failures};
    }
    report.total.Merge(row.tally);
    // Summed over monitors: two monitors down during the same hour add two hours, though
    // overlapping outages of one monitor count once.
    report.downtime += row.downtime;
    // Leaves the row in `monitors_` moved from; the tallies built below read only `columns_`,
    // `servers_`, `causes_` and the period.
    report.monitors.push_back(std::move(row));
  }
  std::stable_sort(report.monitors.begin(), report.monitors.end(), MonitorBefore);
  report.columns = LatencyColumns();
  report.servers = ServerTallies();
  report.causes = CauseTallies();
  return report;
}

std::vector<LatencyColumn> ReportBuilder::LatencyColumns() const {
  std::vector<LatencyColumn> out;
  const std::int64_t s = period_.ColumnDays();
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const auto n = static_cast<std::int64_t>(i);
    // Columns span `s` days each, so with s = 3 column 1 runs from day 3 to day 6. Only a column
    // that reaches past the period is cut.
    LatencyColumn column{.start = std::max(period_.DayStart(s * n), period_.from),
                         .end = std::min(period_.DayStart(s * (n + 1)), period_.to)};
    // Without a median the column keeps its defaults and isn't marked ok.
    if (auto p50 = columns_[i].Quantile(0.5)) {
      column.p50 = *p50;
      column.p95 = *columns_[i].Quantile(0.95);
      column.ok = true;
    }
    out.push_back(column);
  }
  return out;
}

std::vector<ServerTally> ReportBuilder::ServerTallies() const {
  std::vector<ServerTally> out;
  out.reserve(servers_.size());
  for (const auto& [name, tally] : servers_) out.push_back(tally);
  std::sort(out.begin(), out.end(), [](const ServerTally& a, const ServerTally& b) {
    // False sorts before true, which puts the tally without a server name last. Negated counts put
    // the larger ones first.
    return std::tuple(a.server.empty(), -a.failures, -a.checks, std::string_view(a.server)) <
           std::tuple(b.server.empty(), -b.failures, -b.checks, std::string_view(b.server));
  });
  return out;
}

std::vector<CauseTally> ReportBuilder::CauseTallies() const {
  std::vector<std::pair<std::size_t, CauseTally>> out;
  for (std::size_t i = 0; i < causes_.size(); ++i) {
    const auto& acc = causes_[i];
    if (!acc) continue;
    CauseTally tally;
    tally.cause = std::string(kCauses[i]);
    tally.monitors = static_cast<std::int64_t>(acc->monitors.size());
    for (const auto& [server, n] : acc->servers) {
      tally.failures += n;
      if (server.empty()) continue;
      // Failures without a server count in the total but can't name one, and equal counts go to
      // the smaller name. With s1: 3, s2: 3 and an unnamed 5, the total is 11 and the server is s1
      // with 3.
      if (n > tally.server_failures || (n == tally.server_failures && server < tally.server)) {
        tally.server = server;
        tally.server_failures = n;
      }
    }
    for (const auto& [code, n] : acc->codes) tally.codes.push_back({code, n});
    // Sorted before the cut, so the most frequent codes survive; equal counts keep the order of
    // `acc->codes`.
    std::stable_sort(tally.codes.begin(), tally.codes.end(),
                     [](const CodeCount& a, const CodeCount& b) { return a.count > b.count; });
    if (tally.codes.size() > kCauseCodes) tally.codes.resize(kCauseCodes);
    out.emplace_back(i, std::move(tally));
  }
  // Equal failures fall back to the position in kCauses, which is the only reason the index
  // travels with the tally.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a.second.failures != b.second.failures) return a.second.failures > b.second.failures;
    return a.first < b.first;
  });
  std::vector<CauseTally> tallies;
  for (auto& [position, tally] : out) tallies.push_back(std::move(tally));
  return tallies;
}

}  // namespace dravo::uptime
