/*
 * Writes a resolved target as a CSV of its checks and an HTML document, and returns their sizes
 * with a summary. One pass over the stored checks feeds both the CSV and the report builder, so
 * the history is not held for a second pass. Incidents then complete the report, the finished
 * report decides which response bodies are read, and rendering comes last. Each step needs the
 * result of the one before it, and the first error or a cancelled context ends the run.
 */
#include "app/monitoring/insight/report_writer.h"

#include <date/tz.h>

#include <set>
#include <utility>

#include "app/monitoring/monitoring.h"
#include "app/shared/errors.h"
#include "domain/uptime/report_build.h"
#include "domain/uptime/report_builder.h"
#include "domain/uptime/report_source.h"
#include "l10n/lang.h"
#include "platform/monitoringreport/csv_writer.h"
#include "platform/monitoringreport/document.h"
#include "platform/monitoringreport/parts.h"

namespace dravo::app {
namespace {

namespace mr = monitoringreport;

// Render hands the document over in small pieces.
constexpr std::size_t kHTMLBuffer = 64 * 1024;

// Marks a failure to render or flush the document. Errors from the CSV pass are returned as they
// are.
l10n::Error ReportWriteError(l10n::Error cause) {
  return l10n::Error::Wrap(std::move(cause), "core.monitoring-report.error.write");
}

// Sends each stored check of the period to the CSV and to `builder` in the same pass, counting
// progress on `meter`. The builder is complete only if this succeeds.
l10n::Result<mr::CSVFile> StreamChecks(const base::Context& ctx, uptime::ReportSource& history,
                                       mr::ByteSink& destination, const std::string& scratch,
                                       uptime::ReportBuilder& builder, ReportMeter& meter,
                                       const ReportTarget& target) {
  const date::time_zone* zone = target.period.zone;
  auto csv = mr::CSVWriter::New(destination, zone, target.csv);
  if (!csv) return std::unexpected(csv.error());
  const mr::Parts parts{
      .dir = scratch,
      .pattern = mr::kReportSpoolPattern,
      .readers = uptime::kReportReaders,
      .window = mr::kReportWindow,
      .spool = mr::kReportSpool,
      .zone = zone,
      .monitors = target.csv,
      .counted = [&meter](std::int64_t n) { meter.Add(n); },
  };
  const auto source = mr::StoredChecks(history, target.period.from, target.period.to);
  if (auto r = parts.Write(ctx, target.ids, source, **csv, builder); !r) {
    return std::unexpected(r.error());
  }
  // Closing comes after the last row, since it yields the size, row count and hash of the whole
  // file.
  return (*csv)->Close();
}

}  // namespace

// Bodies by exchange id for the checks on either side of each shape change. A null reader gives an
// empty map, while a body that fails to read fails the whole call.
l10n::Result<std::map<std::string, mr::Body, std::less<>>> ReportBodies(
    const base::Context& ctx, const BodyReader* reader, const uptime::Report& report) {
  std::map<std::string, mr::Body, std::less<>> bodies;
  if (reader == nullptr) return bodies;
  for (const uptime::ShapeEvent& change : report.shapes) {
    // Shared, so that each copy of `marked` keeps the set alive on its own.
    auto paths = std::make_shared<std::set<std::string, std::less<>>>();
    for (const uptime::ShapePath& p : change.paths) paths->insert(p.path);
    const contract::MarkedTest marked = [paths](std::string_view path) {
      return paths->contains(path);
    };
    std::vector<const uptime::BeatRef*> examples{&change.first_after};
    // A change may have no check before it; the one after is always there.
    if (change.last_before) examples.push_back(&*change.last_before);
    for (const uptime::BeatRef* check : examples) {
      // An exchange named by several changes is read once, with the paths of the first of them.
      if (check->exchange_id.empty() || bodies.contains(check->exchange_id)) continue;
      auto body = reader->Read(ctx, *check, marked);
      if (!body) return std::unexpected(body.error());
      bodies.emplace(check->exchange_id, std::move(*body));
    }
  }
  return bodies;
}

// Availability is 0 when nothing was checked, so readers must look at `measured` to tell that from
// a real 0.
ReportSummary SummarizeReport(const std::vector<vault::MonitorEntry>& entries,
                              const uptime::Report& report) {
  ReportSummary summary{
      .monitor_count = static_cast<int>(entries.size()),
      .checks = report.total.checks,
      .availability = report.total.Availability().value_or(0),
      .measured = report.total.checks > 0,
      .incidents = report.incident_count,
      .downtime = report.downtime,
  };
  std::set<uptime::TargetID> open;
  for (const uptime::IncidentGroup& group : report.incidents) {
    if (group.open) open.insert(group.monitors.begin(), group.monitors.end());
  }
  std::map<std::string, const vault::MonitorEntry*> by_id;
  // The pointers refer to `entries`, which outlives the map.
  for (const vault::MonitorEntry& entry : entries) by_id.emplace(entry.id.String(), &entry);
  for (const uptime::MonitorReport& m : report.monitors) {
    ReportMonitorSummary row{
        .id = m.monitor.target.monitor.String(),
        .key = m.monitor.id.String(),
        .environment = m.monitor.target.environment,
        .stand = m.monitor.stand,
        .name = m.monitor.name,
        .paused = m.monitor.paused,
        .checks = m.tally.checks,
        .availability = m.tally.Availability().value_or(0),
        .measured = m.tally.checks > 0,
        .incidents = m.incidents,
        .downtime = m.downtime,
        .open = open.contains(m.monitor.id),
    };
    // A target without a monitor id is looked up by its own id instead.
    if (row.id.empty()) row.id = row.key;
    if (auto it = by_id.find(row.id); it != by_id.end()) {
      // The entry's plain name replaces the report's, which may carry the stand: "users ·
      // Production" becomes "users", with the stand in its own field. Without an entry the
      // report's name stays and the folder is left unset.
      row.name = it->second->name;
      row.folder = it->second->folder;
    }
    summary.monitors.push_back(std::move(row));
  }
  return summary;
}

l10n::Result<ReportResult> WriteReportOf(const base::Context& ctx, const ReportReading& reading,
                                         ReportMeter& meter, const ReportTarget& target,
                                         const ReportSink& sink) {
  uptime::ReportSource* history = reading.workspace.Reports();
  if (history == nullptr) return std::unexpected(kNoWorkspace);
  // Cells only of the monitors the document draws: a long period over a large catalogue would
  // otherwise hold a strip per target.
  uptime::ReportBuilder builder(
      target.period, target.monitors,
      uptime::ReportBuilder::KeptCells{.ranked = mr::kBandRows, .unstable = mr::kCharts});
  meter.Enter("read");
  auto csv = StreamChecks(ctx, *history, *sink.csv, sink.scratch, builder, meter, target);
  if (!csv) return std::unexpected(csv.error());
  // Must be set before `input` copies `*csv`, or the document would get the file without its name.
  csv->name = sink.csv_name;

  meter.Enter("bodies");
  auto incidents = history->IncidentsBetween(ctx, target.ids, target.period.from, target.period.to);
  if (!incidents) return std::unexpected(incidents.error());
  mr::Input input{
      .report = std::move(builder).Finish(*incidents),
      .scope = target.scope,
      .generated = {target.generated, target.period.zone ? target.period.zone->name() : ""},
      .csv = *csv,
      .bodies = {},
      .mask = target.mask,
      .language = sink.language,
  };
  // Needs the finished report, which is why `input` starts with empty bodies.
  auto bodies = ReportBodies(ctx, reading.bodies, input.report);
  if (!bodies) return std::unexpected(bodies.error());
  input.bodies = std::move(*bodies);
  // Render takes no context, so this is the last chance to stop before the document is written.
  if (ctx.Done()) return std::unexpected(l10n::ContextError(ctx));

  meter.Enter("write");
  // Counts below the buffer, so Bytes() is complete only after the flush.
  mr::CountingSink counted(*sink.html);
  mr::BufferedSink buffered(counted, kHTMLBuffer);
  auto rendered = mr::Render([&buffered](std::string_view piece) { return buffered.Write(piece); },
                             reading.product, reading.version, input);
  if (rendered) rendered = buffered.Flush();
  if (!rendered) return std::unexpected(ReportWriteError(rendered.error()));
  // A cancel during rendering still ends in an error, although the document has been written.
  if (ctx.Done()) return std::unexpected(l10n::ContextError(ctx));

  // An empty language stays empty, which means the current one.
  const std::string language = sink.language.empty() ? "" : l10n::Match(sink.language);
  return ReportResult{
      .file_base = ReportFileBase(language, target.file_name, target.period.from, target.period.to,
                                  target.period.zone),
      .html_bytes = counted.Bytes(),
      .csv_bytes = csv->bytes,
      .rows = csv->rows,
      .sha256 = csv->sha256,
      .from = target.period.from,
      .to = target.period.to,
      .summary = SummarizeReport(target.entries, input.report),
  };
}

}  // namespace dravo::app
