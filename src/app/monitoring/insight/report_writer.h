#pragma once

// Writing one monitoring report: the CSV of every check in the period, streamed through the
// parallel reader, then the HTML document, each to a sink the caller owns. The CSV is complete
// before the document is begun, so a report whose reading fails leaves the HTML sink untouched;
// discarding partial output is the caller's job.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/monitoring/insight/report_runs.h"
#include "app/monitoring/insight/report_target.h"
#include "base/context.h"
#include "base/time.h"
#include "domain/uptime/report.h"
#include "l10n/error.h"
#include "platform/monitoringreport/byte_stream.h"
#include "platform/monitoringreport/input.h"

namespace dravo::app {

class MonitoringWorkspace;
class BodyReader;

inline const l10n::Error kReportNoTarget =
    l10n::Error::Sentinel("core.monitoring-report.error.no-target");

struct ReportSink {
  monitoringreport::ByteSink* html = nullptr;
  monitoringreport::ByteSink* csv = nullptr;
  std::string csv_name{};  // as the document links it, without folder
  std::string scratch{};   // folder of the reader's spill files
  std::string language{};  // empty: the interface's
};

struct ReportMonitorSummary {
  std::string id{};   // the monitor's
  std::string key{};  // the target's, under which its checks are stored
  std::string environment{};
  std::string stand{};
  std::string name{};
  std::string folder{};
  bool paused = false;
  std::int64_t checks = 0;
  double availability = 0;
  bool measured = false;
  std::int64_t incidents = 0;
  uptime::Duration downtime{};
  bool open = false;  // in an incident group still open
};

struct ReportSummary {
  int monitor_count = 0;
  std::int64_t checks = 0;
  double availability = 0;
  bool measured = false;
  std::int64_t incidents = 0;
  uptime::Duration downtime{};
  std::vector<ReportMonitorSummary> monitors{};
};

struct ReportResult {
  std::string file_base{};
  std::int64_t html_bytes = 0;
  std::int64_t csv_bytes = 0;
  std::int64_t rows = 0;
  std::string sha256{};
  base::Time from{};
  base::Time to{};
  ReportSummary summary{};
};

// What the pipeline reads beside the target.
struct ReportReading {
  MonitoringWorkspace& workspace;
  // Example bodies of response-model changes; null reads none.
  const BodyReader* bodies = nullptr;
  std::string product{};
  std::string version{};
};

// Reads the kept response bodies of example exchanges.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // An exchange that no longer exists gives a body not saved, not an error.
  virtual l10n::Result<monitoringreport::Body> Read(const base::Context& ctx,
                                                    const uptime::BeatRef& check,
                                                    const contract::MarkedTest& marked) const = 0;
};

// The pipeline behind WriteReport, after the target was resolved and the run registered.
l10n::Result<ReportResult> WriteReportOf(const base::Context& ctx, const ReportReading& reading,
                                         ReportMeter& meter, const ReportTarget& target,
                                         const ReportSink& sink);

// Each example exchange of the report's model changes, read once.
l10n::Result<std::map<std::string, monitoringreport::Body, std::less<>>> ReportBodies(
    const base::Context& ctx, const BodyReader* reader, const uptime::Report& report);

ReportSummary SummarizeReport(const std::vector<vault::MonitorEntry>& entries,
                              const uptime::Report& report);

}  // namespace dravo::app
