/*
 * Produces a report either by scanning the stored checks of the monitors or by reading their
 * aggregates; both ways feed a ReportBuilder, which does the counting. BuildReport lets threads
 * take one monitor at a time, each filling a partial builder, and absorbs these after the threads
 * have ended. BuildInsight and BuildInsightCells share ReadInsight, which reads up to three chunks
 * of targets in parallel into plain parts and then feeds one builder from the calling thread.
 * Incidents are read last and handed to Finish. The threads call the same ReportSource at once, so
 * it must allow concurrent reads.
 */
#include "domain/uptime/report_build.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "domain/uptime/report_builder.h"

namespace dravo::uptime {
namespace {

// An hour bucket as a cell reads it; the rest of its rollup would only take room, and hour
// buckets are most of what insight reads.
struct HourCell {
  base::Time start{};
  std::int64_t attempts = 0;
  std::int64_t failures = 0;
  // Covers slow and certificate remarks; response-model changes reach the cells through
  // ShapeChanges instead.
  bool remark = false;
};

// Consecutive hour buckets of one target.
struct HourRun {
  TargetID id;
  std::vector<HourCell> cells;
};

// The rows one thread read for its chunk, or the error that stopped it. The error travels in the
// part because a reader thread has no caller to return it to.
struct InsightPart {
  std::vector<Rollup> days;
  std::vector<Rollup> tallies;
  std::vector<std::pair<base::Time, Histogram>> latency;
  std::vector<HourRun> hours;
  std::vector<ServerRollup> servers;
  std::optional<l10n::Error> error;
};

// What a reading of the aggregates is for.
enum class Reading {
  kTotals,      // tallies, latency, servers and windows, without cells
  kEverything,  // and cells
  kCells,       // cells alone
};

// Reads a chunk with one ReadCounts call, passing null for the rows this reading has no use for.
// With hour cells, kTotals asks for days and servers, kEverything adds hours, and kCells asks for
// hours alone. With day cells the hours query is not passed, and kCells asks for lean days.
InsightPart ReadInsightPart(const base::Context& ctx, ReportSource& source,
                            const std::vector<TargetID>& chunk, const ReportPeriod& period,
                            Reading reading) {
  InsightPart part;
  const AggregateQuery days{.monitors = chunk,
                            .from = period.from,
                            .to = period.to,
                            .source = period.RollupSource(),
                            .bucket = std::string(kStepDay),
                            .zone = period.zone,
                            .by_monitor = true,
                            .lean = false};
  AggregateQuery hours = days;
  hours.bucket = std::string(kStepHour);
  hours.lean = true;
  const RollupQuery servers{
      .monitors = chunk, .from = period.from, .to = period.to, .step = period.RollupSource()};
  const bool hour_cells = period.CellStep() == kStepHour;
  const bool cells = reading != Reading::kTotals;
  const bool totals = reading != Reading::kCells;
  // Cells read only the counters of the lean form.
  AggregateQuery day_cells = days;
  day_cells.lean = true;
  auto counts = source.ReadCounts(
      ctx, totals ? &days : (hour_cells ? nullptr : &day_cells),
      cells && hour_cells ? &hours : nullptr,
      [&](const Rollup& hour) {
        // A new run starts when the target changes, so the id is stored once per run and not once
        // per hour. Hours of A, A, B, A would give three runs, which still count right because
        // each carries its own id.
        if (part.hours.empty() || part.hours.back().id != hour.monitor_id) {
          part.hours.push_back({.id = hour.monitor_id, .cells = {}});
        }
        part.hours.back().cells.push_back({.start = hour.start,
                                           .attempts = hour.Attempts(),
                                           .failures = hour.Failures(),
                                           .remark = hour.slow >= 1 || hour.certificate >= 1});
      },
      totals ? &servers : nullptr, reading == Reading::kTotals);
  if (!counts) {
    part.error = counts.error();
    return part;
  }
  part.days = std::move(counts->days);
  part.tallies = std::move(counts->tallies);
  part.latency = std::move(counts->latency);
  part.servers = std::move(counts->servers);
  return part;
}

// The error returned does not depend on which read failed first: model changes come first, then
// the parts in chunk order, then windows, then incidents.
l10n::Result<Report> ReadInsight(const base::Context& ctx, ReportSource& source,
                                 const ReportPeriod& period, const std::vector<ReportMonitor>& rows,
                                 const std::vector<TargetID>& keys, std::size_t rows_with_cells,
                                 Reading reading) {
  ReportBuilder builder(period, rows, rows_with_cells);
  if (keys.empty()) return std::move(builder).Finish({});
  const auto chunks = SplitMonitors(keys);
  // Sized before the threads start, so each one writes its own element and nothing reallocates
  // under them.
  std::vector<InsightPart> parts(chunks.size());
  l10n::Result<std::vector<Beat>> shapes;
  {
    // The threads join at the end of this block, so the parts are complete when the loop below
    // reads them.
    std::vector<std::jthread> readers;
    readers.reserve(chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      readers.emplace_back(
          [&, i] { parts[i] = ReadInsightPart(ctx, source, chunks[i], period, reading); });
    }
    // Runs on the calling thread while the chunks are being read.
    shapes = source.ShapeChanges(ctx, keys, period.from, period.to);
  }
  if (!shapes) return std::unexpected(shapes.error());
  const bool day_cells = period.CellStep() == kStepDay;
  const bool totals = reading != Reading::kCells;
  for (InsightPart& part : parts) {
    if (part.error) return std::unexpected(*part.error);
    for (const Rollup& day : part.days) {
      if (totals) {
        builder.AddLatency(day.start, day.latency);
        builder.AddTally(day.monitor_id, day);
      }
      // One day row can feed both totals and cells. Rows without cells ignore the call, so a
      // totals reading may pass here too.
      if (day_cells) builder.AddCell(day.monitor_id, day.start, day);
    }
    for (const Rollup& tally : part.tallies) builder.AddTally(tally.monitor_id, tally);
    for (const auto& [start, latency] : part.latency) builder.AddLatency(start, latency);
    for (const HourRun& run : part.hours) {
      for (const HourCell& cell : run.cells) {
        builder.AddCell(run.id, cell.start, cell.attempts, cell.failures, cell.remark);
      }
    }
    for (const ServerRollup& server : part.servers) builder.AddServer(server);
    // Each part's rows go as soon as they are fed: together they would double the peak.
    part = InsightPart{};
  }
  for (const Beat& beat : *shapes) builder.AddShape(beat);
  if (totals) {
    auto windows = source.Instabilities(ctx, keys, period.from, period.to);
    if (!windows) return std::unexpected(windows.error());
    for (const Instability& window : *windows) builder.AddWindow(window);
  }
  // Needed for a reading of cells as well, since incidents mark cells as down.
  auto incidents = source.IncidentsBetween(ctx, keys, period.from, period.to);
  if (!incidents) return std::unexpected(incidents.error());
  return std::move(builder).Finish(*incidents);
}

}  // namespace

// Rounding the size up keeps the count at three or below: 7 keys give chunks of 3, 3 and 1, and 4
// keys give 2 and 2. Without keys the size is 0, but the loop body does not run.
std::vector<std::vector<TargetID>> SplitMonitors(const std::vector<TargetID>& keys) {
  std::vector<std::vector<TargetID>> chunks;
  const std::size_t size = (keys.size() + 2) / 3;
  for (std::size_t i = 0; i < keys.size(); i += size) {
    const std::size_t end = std::min(keys.size(), i + size);
    chunks.emplace_back(keys.begin() + static_cast<std::ptrdiff_t>(i),
                        keys.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return chunks;
}

l10n::Result<Report> BuildReport(const base::Context& ctx, ReportSource& source,
                                 const ReportPeriod& period, const std::vector<ReportMonitor>& rows,
                                 int readers) {
  ReportBuilder builder(period, rows);
  // Holds either a part or an error once the readers are done; the absorbing loop relies on this
  // when it dereferences the part.
  struct Slot {
    std::optional<ReportBuilder> part;
    std::optional<l10n::Error> error;
  };
  std::vector<Slot> slots(rows.size());
  std::atomic<std::size_t> next = 0;
  // Each reader takes the next monitor until none is left; a slot is written by one reader only.
  auto read = [&] {
    for (std::size_t i = next++; i < rows.size(); i = next++) {
      // After a cancellation the loop keeps taking rows without scanning them, so the remaining
      // slots still get an error.
      if (ctx.Done()) {
        slots[i].error = l10n::ContextError(ctx);
        continue;
      }
      ReportBuilder part = builder.Part(rows[i].id);
      auto scanned = source.Scan(
          ctx,
          HistoryQuery{
              .monitors = {rows[i].id}, .from = period.from, .to = period.to, .per_monitor = true},
          [&](const Beat& beat) -> l10n::Result<void> {
            part.Add(beat);
            return {};
          });
      if (!scanned) {
        slots[i].error = scanned.error();
      } else {
        slots[i].part = std::move(part);
      }
    }
  };
  // At least one reader and no more than there are rows: 0 readers count as 1, and 3 readers for 2
  // rows become 2. A single reader works on the calling thread.
  const std::size_t threads =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(readers, 1)), rows.size());
  if (threads <= 1) {
    read();
  } else {
    std::vector<std::jthread> workers;
    workers.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) workers.emplace_back(read);
  }
  std::vector<TargetID> keys;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (slots[i].error) return std::unexpected(*slots[i].error);
    builder.Absorb(std::move(*slots[i].part));
    keys.push_back(rows[i].id);
  }
  if (keys.empty()) return std::move(builder).Finish({});
  auto incidents = source.IncidentsBetween(ctx, keys, period.from, period.to);
  if (!incidents) return std::unexpected(incidents.error());
  return std::move(builder).Finish(*incidents);
}

l10n::Result<Report> BuildInsight(const base::Context& ctx, ReportSource& source,
                                  const ReportPeriod& period,
                                  const std::vector<ReportMonitor>& rows,
                                  const std::vector<TargetID>& keys, std::size_t rows_with_cells) {
  // With no row to hold cells this becomes a totals reading, which spares the hour query.
  return ReadInsight(ctx, source, period, rows, keys, rows_with_cells,
                     rows_with_cells > 0 ? Reading::kEverything : Reading::kTotals);
}

l10n::Result<Report> BuildInsightCells(const base::Context& ctx, ReportSource& source,
                                       const ReportPeriod& period,
                                       const std::vector<ReportMonitor>& rows,
                                       const std::vector<TargetID>& keys) {
  return ReadInsight(ctx, source, period, rows, keys, ReportBuilder::kEveryRow, Reading::kCells);
}

}  // namespace dravo::uptime
