#pragma once

// A monitoring report: the stored checks of some monitors over a period, summed per monitor (a
// tally, a strip of cells, incidents, unstable windows, response-model changes, chain statistics)
// and over all of them (latency per day or week, failures by cause and by server, incident
// groups). Built by ReportBuilder; read by the renderer, the archives and the insight view.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/time.h"
#include "domain/uptime/beat.h"
#include "domain/uptime/chain_outline.h"
#include "domain/uptime/chain_report.h"
#include "domain/uptime/histogram.h"
#include "domain/uptime/instability.h"
#include "domain/uptime/report_period.h"
#include "domain/uptime/rollup.h"
#include "domain/uptime/target.h"

namespace dravo::uptime {

inline constexpr double kGradeNormalFrom = 0.999;
inline constexpr double kGradeFairFrom = 0.99;
inline constexpr std::string_view kGradeNormal = "normal";
inline constexpr std::string_view kGradeFair = "fair";
inline constexpr std::string_view kGradeLow = "low";

// (checks − failures) / checks; nullopt without checks.
std::optional<double> Availability(std::int64_t checks, std::int64_t failures);
std::string_view GradeOf(double availability);

// Counts of the checks a report counts: up, degraded, pending and down.
struct Tally {
  std::int64_t checks = 0;
  std::int64_t up = 0;
  std::int64_t degraded = 0;
  std::int64_t pending = 0;
  std::int64_t down = 0;
  CauseCounts causes;  // failed checks
  Histogram latency;   // ms of the successful checks

  // Whether the beat's status is one a report counts.
  bool Count(const Beat& beat);
  void Merge(const Tally& other);
  // Attempts (pending included), statuses, causes and latency of a rollup.
  void Merge(const Rollup& rollup);
  std::int64_t Failures() const { return pending + down; }
  std::optional<double> Availability() const;
  // Empty without checks.
  std::string_view Grade() const;
  std::optional<std::pair<double, double>> Percentiles() const;
  friend bool operator==(const Tally&, const Tally&) = default;
};

// Whether a report counts a beat of this status.
bool Counted(const Beat& beat);

// One row of a report as the caller chose it, carried through unchanged.
struct ReportMonitor {
  TargetID id;  // the target key of the beats
  std::string name;
  std::string method;
  std::string url;
  bool paused = false;
  std::int64_t interval_seconds = 0;
  std::int64_t retry_interval_seconds = 0;
  std::int64_t retries = 0;
  std::optional<ChainOutline> chain;  // chain monitors only
  uptime::Target target;
  std::string stand;  // stand rows only

  // The monitor definition behind the row.
  uptime::MonitorID MonitorID() const;
};

enum class CellState : std::uint8_t {
  kNone = 0,  // no check
  kOK = 1,
  kWarn = 2,  // a failed check or a remark
  kDown = 3,  // overlaps an incident
};

struct Cell {
  CellState state = CellState::kNone;
  std::int32_t failures = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct MonitorReport {
  ReportMonitor monitor;
  uptime::Tally tally;
  base::Time first{};  // first and last counted beat; zero from rollups
  base::Time last{};
  std::int64_t incidents = 0;
  // How long the monitor was down within the period: the union of its incidents, so outages
  // that overlap count once.
  Duration downtime{};
  std::vector<Cell> cells;
  std::vector<std::int64_t> unstable;  // positions in Report::unstable
  std::int64_t shapes = 0;
  std::int64_t shapes_open = 0;
  bool models = false;  // a beat carried a response-model print
  std::optional<ChainReport> chain;
};

struct IncidentGroup {
  base::Time start{};  // clipped to the period
  base::Time end{};
  bool started_before = false;
  bool open = false;
  std::vector<TargetID> monitors;  // in order of first appearance
  uptime::Cause cause;
  Incident first;  // as given, not clipped
  std::vector<std::string> servers;

  uptime::Duration Duration() const { return end - start; }
};

struct LatencyColumn {
  base::Time start{};
  base::Time end{};
  double p50 = 0;
  double p95 = 0;
  bool ok = false;  // the column has samples
};

struct ServerTally {
  std::string server;  // empty for checks without a known server
  std::int64_t checks = 0;
  std::int64_t failures = 0;
  CauseCounts causes;
};

struct CodeCount {
  int code = 0;
  std::int64_t count = 0;
};

inline constexpr std::size_t kCauseCodes = 3;

struct CauseTally {
  uptime::Cause cause;
  std::int64_t failures = 0;
  std::int64_t monitors = 0;
  std::string server;  // the named server with most failures of the cause
  std::int64_t server_failures = 0;
  std::vector<CodeCount> codes;  // most frequent first, at most kCauseCodes
};

// A short reference to a beat.
struct BeatRef {
  base::Time at{};
  std::string server;
  int status_code = 0;
  Duration total{};
  std::string exchange_id;  // empty when the exchange was dropped
};

struct ShapeServer {
  std::string server;
  base::Time since{};       // its first beat with the new model
  std::int64_t before = 0;  // its beats with another model before then
};

// A new response model that appeared during the period.
struct ShapeEvent {
  TargetID monitor_id;
  base::Time at{};
  std::uint64_t print = 0;
  int total = 0;  // changed paths
  std::vector<ShapePath> paths;
  base::Time accepted_at{};
  std::vector<ShapeServer> servers;  // in order of their first beat with the model
  std::int64_t after = 0;            // beats of the monitor with the model
  std::vector<ServerShare> others;   // servers that never followed, by name
  BeatRef first_after;
  std::optional<BeatRef> last_before;

  bool Accepted() const { return !base::IsZero(accepted_at); }
  std::int64_t Before() const;
};

struct Report {
  ReportPeriod period;
  Tally total;
  std::vector<MonitorReport> monitors;
  std::vector<LatencyColumn> columns;
  std::vector<IncidentGroup> incidents;
  std::int64_t incident_count = 0;
  // The sum of the monitors' downtime.
  Duration downtime{};
  std::vector<CauseTally> causes;
  std::vector<ServerTally> servers;
  std::vector<Instability> unstable;  // in the order recorded
  std::vector<ShapeEvent> shapes;

  const MonitorReport* Monitor(const TargetID& id) const;
  Duration UnstableTime() const;
  std::int64_t ShapesOpen() const;
};

// The part of the window inside the period; zero when none.
Duration Within(const Instability& window, const ReportPeriod& period);
// Failures / checks; 0 without checks.
double Share(const Instability& window);

// The report as JSON, every figure included; for comparing reports and for archives.
std::string ReportJSON(const Report& report);

}  // namespace dravo::uptime
