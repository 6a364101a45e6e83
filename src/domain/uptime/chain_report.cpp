#include "domain/uptime/chain_report.h"

#include <chrono>

namespace dravo::uptime {
namespace {

double Millis(std::chrono::nanoseconds d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void Note(std::vector<base::Time>& times, base::Time at) {
  if (times.size() < kOutcomeTimes) times.push_back(at);
}

}  // namespace

std::optional<double> ChainStepReport::Share() const {
  if (executed == 0) return std::nullopt;
  return static_cast<double>(broke) / static_cast<double>(executed);
}

std::optional<std::pair<double, double>> ChainStepReport::Percentiles() const {
  auto p50 = latency.Quantile(0.5);
  if (!p50) return std::nullopt;
  return std::pair{*p50, *latency.Quantile(0.95)};
}

std::optional<ChainStepReport::MainCauseOf> ChainStepReport::MainCause() const {
  std::size_t best = 0;
  for (std::size_t i = 1; i < causes.counts.size(); ++i) {
    if (causes.counts[i] > causes.counts[best]) best = i;
  }
  if (causes.counts[best] < 1) return std::nullopt;
  return MainCauseOf{std::string(kCauses[best]), messages[best]};
}

void ChainStepReport::Broken(const Beat& beat) {
  ++broke;
  const int index = Index(beat.cause);
  const auto i = static_cast<std::size_t>(index < 0 ? Index(kCauseUnknown) : index);
  ++causes.counts[i];
  messages[i] = beat.message;
}

void ChainReport::Add(const Beat& beat) {
  if (!beat.chain) return;
  const ChainBeat& run = *beat.chain;
  ++runs;
  const bool failed = beat.Failed();
  while (steps.size() < run.steps.size()) steps.emplace_back();
  for (std::size_t m = 0; m < run.steps.size(); ++m) {
    ChainStepReport& step = steps[m];
    ++step.executed;
    if (failed && run.break_at == static_cast<std::int64_t>(m) + 1) {
      step.Broken(beat);
    } else {
      step.latency.Observe(Millis(run.steps[m]));
    }
  }
  if (Sent(run.auth) || Sent(run.renewal)) {
    ++auth.executed;
    if (run.auth_total > std::chrono::nanoseconds::zero() && run.break_at != -1) {
      auth.latency.Observe(Millis(run.auth_total));
    }
  }
  if (failed) {
    ++broken;
    if (run.break_at == -1) auth.Broken(beat);
  }
  if (run.renewal == AuthOutcome::kRefreshed) {
    ++outcomes.refreshed_on_401;
  } else if (run.renewal == AuthOutcome::kSignedIn) {
    ++outcomes.signed_in_on_401;
    Note(outcomes.signed_in_at, beat.at);
  } else if (run.renewal == AuthOutcome::kFailed ||
             (run.renewal == AuthOutcome::kNone && run.auth == AuthOutcome::kFailed)) {
    ++outcomes.failed;
    Note(outcomes.failed_at, beat.at);
  } else if (run.auth == AuthOutcome::kReused) {
    ++outcomes.reused;
  } else if (run.auth == AuthOutcome::kRefreshed) {
    ++outcomes.refreshed;
  } else if (run.auth == AuthOutcome::kSignedIn) {
    ++outcomes.signed_in;
    Note(outcomes.signed_in_at, beat.at);
  }
}

std::optional<ChainReport::WorstPoint> ChainReport::Worst() const {
  std::optional<WorstPoint> worst;
  // A sign-in can break before anything was sent (its request could not be made): it broke, at
  // a share of 0, so any step that broke in a share of its runs comes first.
  if (outline.sign_in && auth.broke > 0) worst = WorstPoint{-1, auth.Share().value_or(0)};
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const ChainStepReport& step = steps[k];
    if (step.executed == 0 || step.broke == 0) continue;
    const double share = *step.Share();
    if (!worst || share > worst->share) {
      worst = WorstPoint{static_cast<std::int64_t>(k) + 1, share};
    }
  }
  return worst;
}

ChainReport NewChainReport(const ChainOutline& outline) {
  ChainReport report;
  report.outline = outline;
  report.steps.resize(outline.steps.size());
  return report;
}

}  // namespace dravo::uptime
