/*
 * Counts checks into per-monitor, per-server, per-cause and per-column accumulators. Add takes
 * single beats, while AddCell, AddTally, AddLatency, AddServer, AddShape and AddWindow take the
 * same figures from stored aggregates. Find leads from a target to its row's accumulator, and
 * input for a target without a row is dropped. Part makes a one-row builder that can be fed apart,
 * and Absorb merges it back, shifting the positions it holds into the shared lists of windows and
 * model changes.
 */
#include "domain/uptime/report_builder.h"

#include <algorithm>
#include <chrono>

namespace dravo::uptime {
namespace {

// A cause outside the known list, an empty one included, has a negative index and is counted as
// unknown, so each failure lands in some cause.
std::size_t CauseIndex(const Cause& cause) {
  const int index = Index(cause);
  return static_cast<std::size_t>(index < 0 ? Index(kCauseUnknown) : index);
}

// A remark of the cell: slow, a certificate warning or a response-model change not accepted.
bool ShapeRemark(const Beat& beat) { return beat.shape.Changed() && !beat.shape.Accepted(); }

}  // namespace

// monitors_ follows the order of rows_, so a position from index_ fits both. A row at or past
// rows_with_cells keeps an empty cells vector, and the checks against CellsOf then turn away cell
// writes for it.
ReportBuilder::ReportBuilder(ReportPeriod period, std::vector<ReportMonitor> rows,
                             std::size_t rows_with_cells)
    : period_(period),
      rows_(std::move(rows)),
      cells_(period_.Cells()),
      hour_cells_(period_.HourCells()),
      week_columns_(period_.WeekColumns()) {
  columns_.resize(static_cast<std::size_t>(period_.ColumnCount()));
  monitors_.reserve(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    index_.emplace(rows_[i].id, i);
    MonitorAcc& acc = monitors_.emplace_back();
    acc.report.monitor = rows_[i];
    if (i < rows_with_cells) acc.cells.resize(static_cast<std::size_t>(cells_));
    if (rows_[i].chain) acc.report.chain = NewChainReport(*rows_[i].chain);
  }
}

ReportBuilder::ReportBuilder(ReportBuilder&&) noexcept = default;
ReportBuilder& ReportBuilder::operator=(ReportBuilder&&) noexcept = default;
ReportBuilder::~ReportBuilder() = default;

// Beats arrive mostly in time order, so one remembered day answers long runs of them without
// asking the period. The initial cache has equal bounds and matches no instant. The end is the
// next day's start as the period gives it, because a local day need not last 24 hours.
std::int64_t ReportBuilder::DayOf(base::Time t) {
  if (day_.start <= t && t < day_.end) return day_.index;
  const std::int64_t index = period_.DayIndex(t);
  day_ = DayCache{period_.DayStart(index), period_.DayStart(index + 1), index};
  return index;
}

// Remembers the last row found, which spares the map lookup while beats of one monitor follow each
// other. Returns null for an unknown id.
ReportBuilder::MonitorAcc* ReportBuilder::Find(const TargetID& id) {
  if (last_ >= 0 && monitors_[static_cast<std::size_t>(last_)].report.monitor.id == id) {
    return &monitors_[static_cast<std::size_t>(last_)];
  }
  auto it = index_.find(id);
  if (it == index_.end()) return nullptr;
  last_ = static_cast<std::int64_t>(it->second);
  return &monitors_[it->second];
}

// The reference stays good while other servers are added, since an unordered_map does not move its
// elements on a rehash.
ServerTally& ReportBuilder::Server(const std::string& server) {
  auto it = servers_.find(server);
  if (it == servers_.end()) {
    ServerTally tally;
    tally.server = server;
    it = servers_.emplace(server, std::move(tally)).first;
  }
  return it->second;
}

// The binary search keeps the list sorted and free of duplicates, so its size is the number of
// distinct monitors.
void ReportBuilder::CauseAcc::AddMonitor(const TargetID& id) {
  auto at = std::lower_bound(monitors.begin(), monitors.end(), id);
  if (at == monitors.end() || *at != id) monitors.insert(at, id);
}

void ReportBuilder::CountCause(std::size_t cause, const Beat& beat) {
  auto& acc = causes_[cause];
  if (!acc) acc.emplace();
  acc->AddMonitor(beat.monitor_id);
  ++acc->servers[beat.server];
  // A failure without an answer has no status code; it still counts for its server but adds no
  // code.
  if (beat.status_code > 0) ++acc->codes[beat.status_code];
}

// The report refers to its windows by position in unstable_, so the position is taken before the
// push.
void ReportBuilder::CloseWindow(MonitorAcc& acc, Instability window) {
  window.monitor_id = acc.report.monitor.id;
  acc.report.unstable.push_back(static_cast<std::int64_t>(unstable_.size()));
  unstable_.push_back(std::move(window));
}

void ReportBuilder::Add(const Beat& beat) {
  if (!period_.Contains(beat.at)) return;
  MonitorAcc* acc = Find(beat.monitor_id);
  if (acc == nullptr) return;
  MonitorReport& report = acc->report;
  // A status that is not counted, such as paused, ends here and reaches neither servers, cells nor
  // the detector.
  if (!report.tally.Count(beat)) return;
  if (base::IsZero(report.first)) report.first = beat.at;
  report.last = beat.at;
  if (report.chain) report.chain->Add(beat);
  const bool failed = beat.Failed();
  ServerTally& server = Server(beat.server);
  ++server.checks;
  const std::int64_t c = CellOf(beat.at);
  // Both bounds matter: the row may hold no cells at all.
  if (c >= 0 && c < CellsOf(*acc)) {
    CellAcc& cell = acc->cells[static_cast<std::size_t>(c)];
    ++cell.checks;
    if (failed) ++cell.failures;
    if (beat.remarks.Has(kRemarkSlow | kRemarkCertificate) || ShapeRemark(beat)) {
      cell.remark = true;
    }
  }
  if (failed) {
    const std::size_t cause = CauseIndex(beat.cause);
    ++server.failures;
    ++server.causes.counts[cause];
    CountCause(cause, beat);
  } else {
    // Latency columns take successful checks alone, so a failing check's time does not distort
    // them.
    const std::int64_t k = ColumnOf(beat.at);
    if (k >= 0 && k < static_cast<std::int64_t>(columns_.size())) {
      columns_[static_cast<std::size_t>(k)].Observe(
          std::chrono::duration<double, std::milli>(beat.timing.total).count());
    }
  }
  // The detector hands over a window once it has closed. One still open stays inside the
  // accumulator and moves along with it in Absorb.
  if (auto window = acc->detector.Add(beat)) CloseWindow(*acc, std::move(*window));
  if (beat.print != 0) {
    report.models = true;
    TrackShape(*acc, beat);
  }
}

// The part's row gets its full cells, whatever limit this builder was made with.
ReportBuilder ReportBuilder::Part(const TargetID& id) const {
  auto it = index_.find(id);
  if (it == index_.end()) return ReportBuilder(period_, {});
  return ReportBuilder(period_, {rows_[it->second]});
}

void ReportBuilder::Absorb(ReportBuilder&& part) {
  // Positions in a part start at 0, so they are shifted by the sizes before its lists are
  // appended. With 2 windows here, the part's positions 0 and 1 become 2 and 3.
  const auto u = static_cast<std::int64_t>(unstable_.size());
  const std::size_t s = shapes_.size();
  for (MonitorAcc& acc : part.monitors_) {
    auto it = index_.find(acc.report.monitor.id);
    if (it == index_.end()) continue;
    for (auto& position : acc.report.unstable) position += u;
    for (auto& [print, position] : acc.shapes.events) position += s;
    // Replaces the row's accumulator and does not merge it, so a row's checks must come from a
    // single part.
    monitors_[it->second] = std::move(acc);
    if (kept_) SiftCells(it->second);
  }
  std::move(part.unstable_.begin(), part.unstable_.end(), std::back_inserter(unstable_));
  std::move(part.shapes_.begin(), part.shapes_.end(), std::back_inserter(shapes_));
  std::move(part.snapshots_.begin(), part.snapshots_.end(), std::back_inserter(snapshots_));
  const std::size_t columns = std::min(columns_.size(), part.columns_.size());
  for (std::size_t i = 0; i < columns; ++i) columns_[i] = columns_[i].Add(part.columns_[i]);
  for (auto& [name, tally] : part.servers_) {
    ServerTally& mine = Server(name);
    mine.checks += tally.checks;
    mine.failures += tally.failures;
    mine.causes.Add(tally.causes);
  }
  for (std::size_t i = 0; i < kCauses.size(); ++i) {
    auto& theirs = part.causes_[i];
    if (!theirs) continue;
    auto& mine = causes_[i];
    if (!mine) {
      mine = std::move(theirs);
      continue;
    }
    for (const auto& id : theirs->monitors) mine->AddMonitor(id);
    for (const auto& [server, n] : theirs->servers) mine->servers[server] += n;
    for (const auto& [code, n] : theirs->codes) mine->codes[code] += n;
  }
  last_ = -1;
}

void ReportBuilder::AddCell(const TargetID& id, base::Time start, const Rollup& rollup) {
  AddCell(id, start, rollup.Attempts(), rollup.Failures(),
          rollup.slow >= 1 || rollup.certificate >= 1);
}

void ReportBuilder::AddCell(const TargetID& id, base::Time start, std::int64_t attempts,
                            std::int64_t failures, bool remark) {
  MonitorAcc* acc = Find(id);
  if (acc == nullptr) return;
  const std::int64_t c = period_.Cell(start);
  if (c < 0 || c >= CellsOf(*acc)) return;
  CellAcc& cell = acc->cells[static_cast<std::size_t>(c)];
  // Adds to what the cell holds, so several rollups falling into one cell sum up. The counters
  // have 32 bits, and the sum must fit them.
  cell.checks += static_cast<std::int32_t>(attempts);
  cell.failures += static_cast<std::int32_t>(failures);
  if (remark) cell.remark = true;
}

void ReportBuilder::AddTally(const TargetID& id, const Rollup& rollup) {
  MonitorAcc* acc = Find(id);
  if (acc != nullptr) acc->report.tally.Merge(rollup);
}

void ReportBuilder::AddLatency(base::Time start, const Histogram& latency) {
  const std::int64_t k = period_.Column(start);
  if (k < 0 || k >= static_cast<std::int64_t>(columns_.size())) return;
  columns_[static_cast<std::size_t>(k)] = columns_[static_cast<std::size_t>(k)].Add(latency);
}

// Failures are the sum of the cause counts, which keeps both figures in step. No status codes are
// counted on this path.
void ReportBuilder::AddServer(const ServerRollup& rollup) {
  if (Find(rollup.monitor_id) == nullptr) return;
  ServerTally& server = Server(rollup.server);
  server.checks += rollup.checks;
  for (std::size_t i = 0; i < kCauses.size(); ++i) {
    const std::int64_t v = rollup.causes.counts[i];
    // A zero must not create an accumulator, or a cause nobody had would look as if it had
    // occurred.
    if (v == 0) continue;
    server.failures += v;
    server.causes.counts[i] += v;
    auto& acc = causes_[i];
    if (!acc) acc.emplace();
    acc->AddMonitor(rollup.monitor_id);
    acc->servers[rollup.server] += v;
  }
}

// Counts no check, because the rollups hold the counts; it sets the cell's remark and tracks the
// model.
void ReportBuilder::AddShape(const Beat& beat) {
  if (beat.print == 0 || !period_.Contains(beat.at)) return;
  MonitorAcc* acc = Find(beat.monitor_id);
  if (acc == nullptr) return;
  const std::int64_t c = period_.Cell(beat.at);
  if (c >= 0 && c < CellsOf(*acc) && ShapeRemark(beat))
    acc->cells[static_cast<std::size_t>(c)].remark = true;
  acc->report.models = true;
  TrackShape(*acc, beat);
}

void ReportBuilder::AddWindow(const Instability& window) {
  // The period's end is exclusive, yet a window ending exactly at its start is still taken.
  if (window.to < period_.from || !(window.from < period_.to)) return;
  MonitorAcc* acc = Find(window.monitor_id);
  if (acc != nullptr) CloseWindow(*acc, window);
}

}  // namespace dravo::uptime
