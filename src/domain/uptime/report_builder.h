#pragma once

// Accumulates the figures of a Report, beat by beat or from stored aggregates, and finishes it.
//
// Checks of many monitors may be added on several threads: each thread feeds a partial builder
// made by Part for one monitor, and one thread absorbs the finished parts in a fixed order of
// monitors. Absorbing parts in row order gives the same report as one builder fed the beats of
// the first monitor, then of the second, and so on. Part reads only what Absorb never changes.

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/uptime/beat.h"
#include "domain/uptime/history.h"
#include "domain/uptime/instability.h"
#include "domain/uptime/report.h"
#include "domain/uptime/report_period.h"
#include "domain/uptime/rollup.h"

namespace dravo::uptime {

class ReportBuilder {
 public:
  inline static constexpr std::size_t kEveryRow = std::numeric_limits<std::size_t>::max();

  // Row IDs are unique. Only the first `rows_with_cells` rows keep cells, the others their totals
  // alone: an answer that shows a few strips of a large catalogue needn't hold every row's cells.
  ReportBuilder(ReportPeriod period, std::vector<ReportMonitor> rows,
                std::size_t rows_with_cells = kEveryRow);

  // The strips a document draws of a report: those of its first `ranked` monitors in report order
  // and of the first `unstable` monitors of its unstable windows.
  struct KeptCells {
    std::size_t ranked = 0;
    std::size_t unstable = 0;
  };
  // Keeps the cells of the rows that can still be among the kept ones, and only of those: rows
  // get their cells from their parts and lose them as soon as enough absorbed rows outrank them,
  // so a builder fed through parts holds about ranked + unstable strips whatever the number of
  // rows and the length of the period. The report's other rows end without cells.
  ReportBuilder(ReportPeriod period, std::vector<ReportMonitor> rows, KeptCells kept);
  ReportBuilder(ReportBuilder&&) noexcept;
  ReportBuilder& operator=(ReportBuilder&&) noexcept;
  ~ReportBuilder();

  // Beats of one monitor arrive in time order; beats outside the period or of unknown monitors
  // are ignored.
  void Add(const Beat& beat);
  // An empty builder for the one row; without rows when the id is unknown.
  ReportBuilder Part(const TargetID& id) const;
  // Takes the part's accumulators over; the part must not be used afterwards.
  void Absorb(ReportBuilder&& part);
  // The incidents of the monitors that overlap the period, as the store read them.
  Report Finish(const std::vector<Incident>& incidents) &&;

  // Feeders from stored aggregates.
  void AddCell(const TargetID& id, base::Time start, const Rollup& rollup);
  // The same with the rollup's attempts, failures and whether it has a slow or certificate
  // remark.
  void AddCell(const TargetID& id, base::Time start, std::int64_t attempts, std::int64_t failures,
               bool remark);
  void AddTally(const TargetID& id, const Rollup& rollup);
  void AddLatency(base::Time start, const Histogram& latency);
  void AddServer(const ServerRollup& rollup);
  // A stored beat that showed a response-model change.
  void AddShape(const Beat& beat);
  void AddWindow(const Instability& window);

  const ReportPeriod& Period() const { return period_; }
  // The rows holding cells right now.
  std::size_t RowsWithCells() const;

 private:
  struct CellAcc {
    std::int32_t checks = 0;
    std::int32_t failures = 0;
    bool remark = false;
  };
  struct ServerPrint {
    std::string server;
    std::uint64_t print = 0;
    friend auto operator<=>(const ServerPrint&, const ServerPrint&) = default;
  };
  struct ShapeTrack {
    std::map<std::string, std::int64_t> totals;  // server → beats with a print
    std::map<std::uint64_t, std::int64_t> prints;
    std::map<ServerPrint, std::int64_t> pairs;
    std::map<std::uint64_t, std::size_t> events;  // print → position in shapes_
    std::optional<BeatRef> last;
    std::uint64_t last_print = 0;
    std::optional<BeatRef> kept;  // the latest with a kept exchange
    std::uint64_t kept_print = 0;

    // Beats of the server so far with another print.
    std::int64_t Others(const std::string& server, std::uint64_t print) const;
    std::optional<BeatRef> Previous(std::uint64_t print) const;
  };
  struct MonitorAcc {
    MonitorReport report;
    std::vector<CellAcc> cells;
    std::vector<bool> down;  // cells marked by incidents; empty until one is
    InstabilityWatch detector;
    ShapeTrack shapes;
    // Clipped incident intervals, for the union of downtime.
    std::vector<std::pair<base::Time, base::Time>> outages;
  };
  struct CauseAcc {
    std::vector<TargetID> monitors;  // sorted, each once
    std::unordered_map<std::string, std::int64_t> servers;
    std::map<int, std::int64_t> codes;

    void AddMonitor(const TargetID& id);
  };

  // The period's DayIndex, remembered for the date of the last instant asked for.
  std::int64_t DayOf(base::Time t);
  std::int64_t CellOf(base::Time t) { return hour_cells_ ? period_.Cell(t) : DayOf(t); }
  // The cells a row keeps: none for a row past the ones with cells.
  static std::int64_t CellsOf(const MonitorAcc& acc) {
    return static_cast<std::int64_t>(acc.cells.size());
  }
  std::int64_t ColumnOf(base::Time t) { return week_columns_ ? DayOf(t) / 7 : DayOf(t); }
  MonitorAcc* Find(const TargetID& id);
  ServerTally& Server(const std::string& server);
  void CountCause(std::size_t cause, const Beat& beat);
  void CloseWindow(MonitorAcc& acc, Instability window);
  void TrackShape(MonitorAcc& acc, const Beat& beat);
  // Whether row a comes before row b in the report's monitor order (row order among equals).
  bool Outranks(std::size_t a, std::size_t b) const;
  // After absorbing the row: keeps the cells of the rows that may still be kept, drops the rest.
  void SiftCells(std::size_t row);
  // At finishing: exactly the kept rows have cells.
  void SettleCells();
  bool HoldsCells(std::size_t row) const;
  void DropCells(std::size_t row);
  void GroupIncidents(const std::vector<Incident>& incidents, Report& report);
  void FinishShapes(Report& report);
  std::vector<LatencyColumn> LatencyColumns() const;
  std::vector<ServerTally> ServerTallies() const;
  std::vector<CauseTally> CauseTallies() const;

  ReportPeriod period_;
  std::vector<ReportMonitor> rows_;  // never changed after construction
  std::vector<MonitorAcc> monitors_;
  std::map<TargetID, std::size_t> index_;
  std::int64_t last_ = -1;
  std::int64_t cells_ = 0;
  bool hour_cells_ = true;
  bool week_columns_ = false;
  struct DayCache {
    base::Time start{};
    base::Time end{};  // exclusive
    std::int64_t index = 0;
  } day_;
  std::vector<Histogram> columns_;
  std::unordered_map<std::string, ServerTally> servers_;
  std::array<std::optional<CauseAcc>, kCauses.size()> causes_;
  std::vector<Instability> unstable_;
  std::vector<ShapeEvent> shapes_;
  std::vector<std::map<std::string, std::int64_t>> snapshots_;
  // Only with kept cells: the candidates among the absorbed rows.
  std::optional<KeptCells> kept_;
  std::vector<std::size_t> ranked_;   // best first, at most kept_->ranked
  std::vector<std::size_t> charted_;  // rows with recorded windows, as recorded
  std::vector<std::size_t> open_;     // rows whose window is still open, by row
};

}  // namespace dravo::uptime
