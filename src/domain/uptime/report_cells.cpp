// The cells a report keeps when it keeps only the strips a document draws: which absorbed rows
// may still be among them, and which are at finishing.

#include <algorithm>
#include <set>

#include "domain/uptime/report_builder.h"

namespace dravo::uptime {
namespace {

bool Holds(const std::vector<std::size_t>& rows, std::size_t row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

void Remove(std::vector<std::size_t>& rows, std::size_t row) {
  rows.erase(std::remove(rows.begin(), rows.end(), row), rows.end());
}

}  // namespace

ReportBuilder::ReportBuilder(ReportPeriod period, std::vector<ReportMonitor> rows, KeptCells kept)
    : ReportBuilder(period, std::move(rows), 0) {
  kept_ = kept;
}

std::size_t ReportBuilder::RowsWithCells() const {
  return static_cast<std::size_t>(
      std::count_if(monitors_.begin(), monitors_.end(),
                    [](const MonitorAcc& acc) { return !acc.cells.empty(); }));
}

bool ReportBuilder::HoldsCells(std::size_t row) const {
  return Holds(ranked_, row) || Holds(charted_, row) || Holds(open_, row);
}

void ReportBuilder::DropCells(std::size_t row) {
  std::vector<CellAcc>().swap(monitors_[row].cells);
  std::vector<bool>().swap(monitors_[row].down);
}

// An absorbed row's tally is complete, so its rank is final: once `ranked` absorbed rows come
// before it, it never comes back. Charts go to the first monitors with windows in the report's
// list, which holds the windows recorded as the parts were absorbed, then the ones still open at
// finishing in row order; a row that is no longer among them never returns either.
void ReportBuilder::SiftCells(std::size_t row) {
  const KeptCells& kept = *kept_;
  std::vector<std::size_t> dropped;
  Remove(ranked_, row);
  Remove(open_, row);
  auto at = std::upper_bound(ranked_.begin(), ranked_.end(), row,
                             [this](std::size_t a, std::size_t b) { return Outranks(a, b); });
  ranked_.insert(at, row);
  if (ranked_.size() > kept.ranked) {
    dropped.push_back(ranked_.back());
    ranked_.pop_back();
  }
  const MonitorAcc& acc = monitors_[row];
  if (!acc.report.unstable.empty()) {
    if (!Holds(charted_, row) && charted_.size() < kept.unstable) charted_.push_back(row);
  } else if (acc.detector.Active() && !Holds(charted_, row)) {
    open_.insert(std::upper_bound(open_.begin(), open_.end(), row), row);
  }
  const std::size_t room = kept.unstable - std::min(kept.unstable, charted_.size());
  while (open_.size() > room) {
    dropped.push_back(open_.back());
    open_.pop_back();
  }
  dropped.push_back(row);
  for (std::size_t r : dropped) {
    if (!HoldsCells(r)) DropCells(r);
  }
}

void ReportBuilder::SettleCells() {
  const KeptCells& kept = *kept_;
  std::vector<std::size_t> order(monitors_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const std::size_t ranked = std::min(kept.ranked, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(ranked), order.end(),
                    [this](std::size_t a, std::size_t b) { return Outranks(a, b); });
  std::set<std::size_t> keep(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(ranked));
  std::set<TargetID> charted;
  for (const Instability& window : unstable_) {
    if (charted.size() >= kept.unstable) break;
    if (!charted.insert(window.monitor_id).second) continue;
    if (auto it = index_.find(window.monitor_id); it != index_.end()) keep.insert(it->second);
  }
  for (std::size_t row = 0; row < monitors_.size(); ++row) {
    if (!keep.contains(row)) {
      DropCells(row);
    } else if (monitors_[row].cells.empty()) {
      // A row no part was absorbed for: no checks, so its cells are the empty ones.
      monitors_[row].cells.resize(static_cast<std::size_t>(cells_));
    }
  }
  ranked_.clear();
  charted_.clear();
  open_.clear();
}

}  // namespace dravo::uptime
