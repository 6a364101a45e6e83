#include "domain/uptime/report.h"

#include <algorithm>
#include <chrono>

namespace dravo::uptime {

std::optional<double> Availability(std::int64_t checks, std::int64_t failures) {
  if (checks == 0) return std::nullopt;
  return static_cast<double>(checks - failures) / static_cast<double>(checks);
}

std::string_view GradeOf(double availability) {
  if (availability >= kGradeNormalFrom) return kGradeNormal;
  if (availability >= kGradeFairFrom) return kGradeFair;
  return kGradeLow;
}

bool Counted(const Beat& beat) {
  const Status& s = beat.status;
  return s == kStatusUp || s == kStatusDegraded || s == kStatusPending || s == kStatusDown;
}

bool Tally::Count(const Beat& beat) {
  const Status& s = beat.status;
  bool failed = false;
  if (s == kStatusUp) {
    ++up;
  } else if (s == kStatusDegraded) {
    ++degraded;
  } else if (s == kStatusPending) {
    ++pending;
    failed = true;
  } else if (s == kStatusDown) {
    ++down;
    failed = true;
  } else {
    return false;
  }
  ++checks;
  if (failed) {
    const int index = Index(beat.cause);
    ++causes.counts[static_cast<std::size_t>(index < 0 ? Index(kCauseUnknown) : index)];
  } else {
    latency.Observe(std::chrono::duration<double, std::milli>(beat.timing.total).count());
  }
  return true;
}

void Tally::Merge(const Tally& o) {
  checks += o.checks;
  up += o.up;
  degraded += o.degraded;
  pending += o.pending;
  down += o.down;
  for (std::size_t i = 0; i < causes.counts.size(); ++i) causes.counts[i] += o.causes.counts[i];
  latency = latency.Add(o.latency);
}

void Tally::Merge(const Rollup& o) {
  checks += o.Attempts();
  up += o.up;
  degraded += o.degraded;
  pending += o.pending;
  down += o.down;
  for (std::size_t i = 0; i < causes.counts.size(); ++i) causes.counts[i] += o.causes.counts[i];
  latency = latency.Add(o.latency);
}

std::optional<double> Tally::Availability() const {
  return uptime::Availability(checks, Failures());
}

std::string_view Tally::Grade() const {
  auto availability = Availability();
  return availability ? GradeOf(*availability) : std::string_view();
}

std::optional<std::pair<double, double>> Tally::Percentiles() const {
  auto p50 = latency.Quantile(0.5);
  if (!p50) return std::nullopt;
  return std::pair{*p50, *latency.Quantile(0.95)};
}

MonitorID ReportMonitor::MonitorID() const {
  return target.monitor.empty() ? uptime::MonitorID(id.String()) : target.monitor;
}

std::int64_t ShapeEvent::Before() const {
  std::int64_t n = 0;
  for (const auto& server : servers) n += server.before;
  return n;
}

const MonitorReport* Report::Monitor(const TargetID& id) const {
  for (const auto& monitor : monitors) {
    if (monitor.monitor.id == id) return &monitor;
  }
  return nullptr;
}

Duration Report::UnstableTime() const {
  Duration sum{};
  for (const auto& window : unstable) sum += Within(window, period);
  return sum;
}

std::int64_t Report::ShapesOpen() const {
  return std::count_if(shapes.begin(), shapes.end(),
                       [](const ShapeEvent& e) { return !e.Accepted(); });
}

Duration Within(const Instability& window, const ReportPeriod& period) {
  const base::Time from = std::max(window.from, period.from);
  const base::Time to = std::min(window.to, period.to);
  return to > from ? Duration(to - from) : Duration{};
}

double Share(const Instability& window) {
  if (window.checks == 0) return 0;
  return static_cast<double>(window.failures) / static_cast<double>(window.checks);
}

}  // namespace dravo::uptime
