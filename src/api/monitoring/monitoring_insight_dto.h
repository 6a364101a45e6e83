/*
 * Declares the structs behind the panel's JSON and the functions that fill them from domain
 * reports. Each struct lists its JSON names beside its members in JsonFields, and larger answers
 * are built by nesting smaller structs. One totals struct serves a whole report, a single monitor
 * and both sides of a comparison, so a figure added there shows up in all of them. Conversions
 * take their input by const reference and return new values.
 */
#pragma once

// The analytics panel's view of a scope's history: insight over a period, a comparison of two
// periods, and the scope and period it asks about. Instants are RFC 3339 texts (empty when
// unset), absent figures null, lists always arrays.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/monitoring/monitoring_dto.h"
#include "base/json.h"
#include "domain/uptime/report.h"

namespace dravo::app {
// Forward declarations are enough, as the functions below only take these by reference or name one
// as a return type. Code that calls them needs the full definitions from the app's own header.
struct Insight;
struct ReportPeriod;
struct ReportScope;
}  // namespace dravo::app

namespace dravo::api {

struct ReportScopeDTO {
  std::string kind{}, id{}, environment_id{};
  // Pairs each JSON name with a member pointer. The text is what the page sees, so a member can be
  // renamed freely while its text can't, and a new member has to be listed here to take part in
  // the JSON.
  static constexpr auto JsonFields() {
    return std::tuple{Member("kind", &ReportScopeDTO::kind), Member("id", &ReportScopeDTO::id),
                      Member("environmentId", &ReportScopeDTO::environment_id)};
  }
};

struct ReportPeriodDTO {
  // from and to stay text here; FromReportPeriodDTO copies them as they are.
  std::string kind{}, from{}, to{};
  static constexpr auto JsonFields() {
    return std::tuple{Member("kind", &ReportPeriodDTO::kind),
                      Member("from", &ReportPeriodDTO::from), Member("to", &ReportPeriodDTO::to)};
  }
};

struct FailureFilterDTO {
  // Plain strings, not optionals: a part left unset and one set to empty text look the same.
  std::string cause{}, server{}, from{}, to{};
  static constexpr auto JsonFields() {
    using D = FailureFilterDTO;
    return std::tuple{Member("cause", &D::cause), Member("server", &D::server),
                      Member("from", &D::from), Member("to", &D::to)};
  }
};

// Filled in two steps: TallyTotals sets the figures up to causes, then ToTotalsDTO or
// MonitorTotals sets the rest. After the first step alone the later figures read as zero, which
// can't be told from a real zero.
struct InsightTotalsDTO {
  std::int64_t checks = 0, failures = 0;
  // Null when the tally has no availability to give, which the page must not read as 0.
  std::optional<double> availability{};
  std::string grade{};
  std::optional<double> p50_ms{}, p95_ms{};
  // Holds only causes with at least one failure, so a missing key means zero.
  std::map<std::string, std::int64_t> causes{};
  int incidents = 0;
  std::int64_t downtime_ms = 0;
  int unstable = 0;
  // Time inside the report's period spent in instability windows, while unstable counts the
  // windows.
  std::int64_t unstable_ms = 0;
  int shapes = 0, shapes_open = 0;
  static constexpr auto JsonFields() {
    using D = InsightTotalsDTO;
    return std::tuple{Member("checks", &D::checks),
                      Member("failures", &D::failures),
                      Member("availability", &D::availability),
                      Member("grade", &D::grade),
                      Member("p50Ms", &D::p50_ms),
                      Member("p95Ms", &D::p95_ms),
                      Member("causes", &D::causes),
                      Member("incidents", &D::incidents),
                      Member("downtimeMs", &D::downtime_ms),
                      Member("unstable", &D::unstable),
                      Member("unstableMs", &D::unstable_ms),
                      Member("shapes", &D::shapes),
                      Member("shapesOpen", &D::shapes_open)};
  }
};

struct InsightCellDTO {
  // One of "empty", "clean", "warn" or "down", as ToCellDTOs names them.
  std::string state{};
  std::int32_t failures = 0;
  static constexpr auto JsonFields() {
    return std::tuple{Member("state", &InsightCellDTO::state),
                      Member("failures", &InsightCellDTO::failures)};
  }
};

struct InsightMonitorDTO {
  // id names the row. monitor_id is the target's monitor, or a copy of id when the target has
  // none.
  std::string id{}, monitor_id{}, environment_id{}, stand{}, name{}, method{}, url{};
  bool paused = false;
  InsightTotalsDTO totals{};
  // Empty for rows past the strips limit, so an empty array there means the cells were left out,
  // not that the period had none. A row's position set against MonitoringInsightDTO::strips tells
  // which case applies.
  std::vector<InsightCellDTO> cells{};
  static constexpr auto JsonFields() {
    using D = InsightMonitorDTO;
    return std::tuple{Member("id", &D::id),
                      Member("monitorId", &D::monitor_id),
                      Member("environmentId", &D::environment_id),
                      Member("stand", &D::stand),
                      Member("name", &D::name),
                      Member("method", &D::method),
                      Member("url", &D::url),
                      Member("paused", &D::paused),
                      Member("totals", &D::totals),
                      Member("cells", &D::cells)};
  }
};

// One target's cells, for a target whose strip its insight left out.
struct InsightStripDTO {
  std::string id{};
  std::vector<InsightCellDTO> cells{};
  static constexpr auto JsonFields() {
    return std::tuple{Member("id", &InsightStripDTO::id), Member("cells", &InsightStripDTO::cells)};
  }
};

struct InsightColumnDTO {
  std::string start{}, end{};
  // Both null in a column without usable latency, and both set otherwise.
  std::optional<double> p50_ms{}, p95_ms{};
  static constexpr auto JsonFields() {
    using D = InsightColumnDTO;
    return std::tuple{Member("start", &D::start), Member("end", &D::end),
                      Member("p50Ms", &D::p50_ms), Member("p95Ms", &D::p95_ms)};
  }
};

struct InsightCauseDTO {
  std::string cause{};
  std::int64_t failures = 0;
  // Part of all the report's failures, from 0 to 1: a cause with 2 of 8 has 0.25. It is 0 when the
  // report has no failures.
  double share = 0;
  int monitors = 0;
  std::string server{};
  // Counts failures tied to the server named above, so it is read together with server and not as
  // a total for the cause.
  std::int64_t server_failures = 0;
  static constexpr auto JsonFields() {
    using D = InsightCauseDTO;
    return std::tuple{Member("cause", &D::cause),   Member("failures", &D::failures),
                      Member("share", &D::share),   Member("monitors", &D::monitors),
                      Member("server", &D::server), Member("serverFailures", &D::server_failures)};
  }
};

struct InsightServerDTO {
  std::string server{};
  std::int64_t checks = 0, failures = 0;
  // share is this server's part of all the report's failures, rate its failures per check of its
  // own. A rarely used server can have a high rate and a small share.
  double share = 0, rate = 0;
  std::map<std::string, std::int64_t> causes{};
  static constexpr auto JsonFields() {
    using D = InsightServerDTO;
    return std::tuple{Member("server", &D::server),     Member("checks", &D::checks),
                      Member("failures", &D::failures), Member("share", &D::share),
                      Member("rate", &D::rate),         Member("causes", &D::causes)};
  }
};

struct InsightShapeDTO {
  std::string monitor_id{}, at{};
  // The event's total count of changed fields, a number only; the fields themselves aren't sent
  // here.
  int fields = 0;
  std::string accepted_at{};
  static constexpr auto JsonFields() {
    using D = InsightShapeDTO;
    return std::tuple{Member("monitorId", &D::monitor_id), Member("at", &D::at),
                      Member("fields", &D::fields), Member("acceptedAt", &D::accepted_at)};
  }
};

struct MonitoringInsightDTO {
  // cell is "hour" or "day" and column "day" or "week". They give the time step of the monitors'
  // cells and of the latency columns, which are chosen separately.
  std::string name{}, from{}, to{}, cell{}, column{};
  InsightTotalsDTO totals{};
  std::vector<InsightMonitorDTO> monitors{};
  // How many leading monitors carry their cells; the others' come by InsightStrips.
  std::int64_t strips = 0;
  // Columns, causes and servers describe the report as a whole, so the limit on strips doesn't
  // shorten them.
  std::vector<InsightColumnDTO> columns{};
  std::vector<InsightCauseDTO> causes{};
  std::vector<InsightServerDTO> servers{};
  std::vector<UnstableDTO> unstable{};
  std::vector<InsightShapeDTO> shapes{};
  static constexpr auto JsonFields() {
    using D = MonitoringInsightDTO;
    return std::tuple{Member("name", &D::name),
                      Member("from", &D::from),
                      Member("to", &D::to),
                      Member("cell", &D::cell),
                      Member("column", &D::column),
                      Member("totals", &D::totals),
                      Member("monitors", &D::monitors),
                      Member("strips", &D::strips),
                      Member("columns", &D::columns),
                      Member("causes", &D::causes),
                      Member("servers", &D::servers),
                      Member("unstable", &D::unstable),
                      Member("shapes", &D::shapes)};
  }
};

// Carries totals without rows or columns, as a comparison sets only whole periods against each
// other.
struct InsightSideDTO {
  std::string from{}, to{};
  InsightTotalsDTO totals{};
  static constexpr auto JsonFields() {
    return std::tuple{Member("from", &InsightSideDTO::from), Member("to", &InsightSideDTO::to),
                      Member("totals", &InsightSideDTO::totals)};
  }
};

// Current minus previous; a figure one side lacks has no difference.
struct InsightDifferenceDTO {
  std::optional<double> availability{}, p95_ms{};
  // Signed, since a fall gives a negative number: 3 failures now against 5 before is -2.
  std::int64_t failures = 0;
  int incidents = 0, unstable = 0;
  std::int64_t unstable_ms = 0;
  int shapes = 0;
  static constexpr auto JsonFields() {
    using D = InsightDifferenceDTO;
    return std::tuple{Member("availability", &D::availability),
                      Member("p95Ms", &D::p95_ms),
                      Member("failures", &D::failures),
                      Member("incidents", &D::incidents),
                      Member("unstable", &D::unstable),
                      Member("unstableMs", &D::unstable_ms),
                      Member("shapes", &D::shapes)};
  }
};

struct MonitoringComparisonDTO {
  std::string name{};
  // The sides aren't interchangeable: difference is taken as current minus previous, so swapping
  // them flips its signs.
  InsightSideDTO current{}, previous{};
  InsightDifferenceDTO difference{};
  static constexpr auto JsonFields() {
    using D = MonitoringComparisonDTO;
    return std::tuple{Member("name", &D::name), Member("current", &D::current),
                      Member("previous", &D::previous), Member("difference", &D::difference)};
  }
};

// Only renames environment_id to the app's environment; kind and id aren't checked on the way.
app::ReportScope FromReportScopeDTO(const ReportScopeDTO& dto);
// The page sends no span instants.
app::ReportPeriod FromReportPeriodDTO(const ReportPeriodDTO& dto);

// Truncated, as downtimes and times in instability windows are shown.
std::int64_t WholeMilliseconds(uptime::Duration d);
// The first seven figures: checks, failures, availability, grade, percentiles and causes.
InsightTotalsDTO TallyTotals(const uptime::Tally& tally);
// Totals of the whole report, with each instability window counted once.
InsightTotalsDTO ToTotalsDTO(const uptime::Report& report);
// report must be the one that holds monitor, because the monitor refers to its instability windows
// by their position there.
InsightTotalsDTO MonitorTotals(const uptime::MonitorReport& monitor, const uptime::Report& report);
// Each cell's state must have a name in the table this indexes, so a new state needs one there
// first.
std::vector<InsightCellDTO> ToCellDTOs(const std::vector<uptime::Cell>& cells);
// The strips of as many leading monitors as fit in one answer.
MonitoringInsightDTO ToInsightDTO(const app::Insight& insight);
// Uses the same totals as ToInsightDTO, so a period shows equal figures in an insight and in a
// comparison.
InsightSideDTO ToInsightSideDTO(const uptime::Report& report);
// Both arguments have the same type, so the compiler won't notice them swapped. Checks, downtime
// and open shapes have no place in the result and aren't compared.
InsightDifferenceDTO Difference(const InsightTotalsDTO& current, const InsightTotalsDTO& previous);

}  // namespace dravo::api
