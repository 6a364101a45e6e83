#include "domain/uptime/report_build.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "domain/uptime/report_builder.h"

namespace dravo::uptime {
namespace {

struct InsightPart {
  std::vector<Rollup> days;
  std::vector<Rollup> hours;
  std::vector<ServerRollup> servers;
  std::optional<l10n::Error> error;
};

InsightPart ReadInsightPart(const base::Context& ctx, ReportSource& source,
                            const std::vector<TargetID>& chunk, const ReportPeriod& period) {
  InsightPart part;
  AggregateQuery query{.monitors = chunk,
                       .from = period.from,
                       .to = period.to,
                       .source = period.RollupSource(),
                       .bucket = std::string(kStepDay),
                       .zone = period.zone,
                       .by_monitor = true,
                       .lean = false};
  auto days = source.Aggregate(ctx, query);
  if (!days) {
    part.error = days.error();
    return part;
  }
  part.days = std::move(*days);
  if (period.CellStep() == kStepHour) {
    query.bucket = std::string(kStepHour);
    query.lean = true;
    auto hours = source.Aggregate(ctx, query);
    if (!hours) {
      part.error = hours.error();
      return part;
    }
    part.hours = std::move(*hours);
  }
  auto servers = source.ServerRollups(
      ctx,
      RollupQuery{
          .monitors = chunk, .from = period.from, .to = period.to, .step = period.RollupSource()});
  if (!servers) {
    part.error = servers.error();
    return part;
  }
  part.servers = std::move(*servers);
  return part;
}

}  // namespace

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
  struct Slot {
    std::optional<ReportBuilder> part;
    std::optional<l10n::Error> error;
  };
  std::vector<Slot> slots(rows.size());
  std::atomic<std::size_t> next = 0;
  // Each reader takes the next monitor until none is left; a slot is written by one reader only.
  auto read = [&] {
    for (std::size_t i = next++; i < rows.size(); i = next++) {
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
  ReportBuilder builder(period, rows, rows_with_cells);
  if (keys.empty()) return std::move(builder).Finish({});
  const auto chunks = SplitMonitors(keys);
  std::vector<InsightPart> parts(chunks.size());
  l10n::Result<std::vector<Beat>> shapes;
  {
    std::vector<std::jthread> readers;
    readers.reserve(chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      readers.emplace_back([&, i] { parts[i] = ReadInsightPart(ctx, source, chunks[i], period); });
    }
    shapes = source.ShapeChanges(ctx, keys, period.from, period.to);
  }
  if (!shapes) return std::unexpected(shapes.error());
  const bool day_cells = period.CellStep() == kStepDay;
  for (const InsightPart& part : parts) {
    if (part.error) return std::unexpected(*part.error);
    for (const Rollup& day : part.days) {
      builder.AddLatency(day.start, day.latency);
      builder.AddTally(day.monitor_id, day);
      if (day_cells) builder.AddCell(day.monitor_id, day.start, day);
    }
    for (const Rollup& hour : part.hours) builder.AddCell(hour.monitor_id, hour.start, hour);
    for (const ServerRollup& server : part.servers) builder.AddServer(server);
  }
  for (const Beat& beat : *shapes) builder.AddShape(beat);
  auto windows = source.Instabilities(ctx, keys, period.from, period.to);
  if (!windows) return std::unexpected(windows.error());
  for (const Instability& window : *windows) builder.AddWindow(window);
  auto incidents = source.IncidentsBetween(ctx, keys, period.from, period.to);
  if (!incidents) return std::unexpected(incidents.error());
  return std::move(builder).Finish(*incidents);
}

}  // namespace dravo::uptime
