// Recording a check: its verdict, its response model, the retry state, the stored exchange and
// beat, incidents, alerts and the live update.

#include "app/client/secret_masking.h"
#include "app/monitoring/checks/schedule.h"
#include "app/monitoring/checks/shape_paths.h"
#include "domain/traffic/id.h"
#include "domain/traffic/repository.h"
#include "domain/uptime/repository.h"
#include "domain/uptime/shape_remark.h"
#include "platform/storage/vault/environments.h"

namespace dravo::app {

uptime::Beat MonitorSchedule::Record(bool manual, const CheckJob& job, const Observed& observed) {
  const base::Context ctx = base::Context::Background();
  const uptime::Observation& o = observed.observation;
  uptime::Verdict verdict = uptime::Evaluate(job.monitor, o);
  verdict.message = MaskPhrase(verdict.message, observed.secrets);

  const ShapeOutcome shape = CompareShape(observed, job, verdict);
  const uptime::BeatShape beat_shape = BeatShapeOf(shape.changes);
  verdict = uptime::RemarkShape(beat_shape, job.monitor, std::move(verdict));

  uptime::Tracker previous;
  uptime::Tracker tracker;
  uptime::Transition event;
  bool failing = false;
  bool first_failure = false;
  bool keep_failure = false;
  {
    std::lock_guard lock(mu_);
    auto it = entries_.find(job.id);
    if (it == entries_.end()) return {};
    previous = it->second.tracker;
    std::tie(tracker, event) = previous.Apply(verdict, job.planned ? job.monitor.retries : 0, o.at);
    failing = uptime::Failed(tracker.status);
    first_failure = failing && !uptime::Failed(previous.status);
    keep_failure =
        failing && (manual || first_failure || !verdict.message.Same(it->second.failure));
  }

  uptime::Beat beat;
  beat.monitor_id = job.id;
  beat.at = o.at;
  beat.status = tracker.status;
  beat.status_code = o.status_code;
  beat.timing = o.timing;
  beat.message = verdict.message;
  beat.manual = manual;
  beat.keep = shape.keep ? "shape" : keep_failure ? "failure" : "";
  beat.shape = beat_shape;
  beat.cause = verdict.cause;
  beat.remarks = verdict.remarks;
  beat.server = o.server;
  beat.size = o.size;
  beat.print = shape.print;
  beat.chain = observed.chain;
  beat.unreached = o.unreached_host;
  if (observed.exchange) {
    if (traffic::Repository* exchanges = deps_.session->CheckExchanges()) {
      if (auto saved = exchanges->SaveBatch(ctx, {*observed.exchange}); !saved) {
        deps_.logger.Warn("save exchange of monitor check", {{"error", saved.error()}});
      } else if (!saved->empty()) {
        beat.exchange_id = saved->front().exchange.id.String();
      }
    }
  }
  if (beat.exchange_id.empty()) beat.keep.clear();

  std::vector<std::int64_t> dropped;
  std::optional<uptime::Instability> window;
  if (uptime::Repository* checks = deps_.session->Checks()) {
    if (auto stored = checks->SaveBeat(ctx, beat)) {
      beat = std::move(*stored);
    } else {
      deps_.logger.Warn("write monitor check", {{"error", stored.error()}});
    }
    if (auto trimmed = checks->Trim(ctx, job.id, kKeptExchanges)) {
      dropped = std::move(*trimmed);
    } else {
      deps_.logger.Warn("trim exchanges of monitor checks", {{"error", trimmed.error()}});
    }
    if (auto read = checks->Instability(ctx, job.id)) {
      window = std::move(*read);
    } else {
      deps_.logger.Warn("read monitor instability", {{"error", read.error()}});
    }
  }

  bool new_window = false;
  std::string run_exchange;
  {
    std::lock_guard lock(mu_);
    if (auto it = entries_.find(job.id); it != entries_.end()) {
      ScheduledTarget& entry = it->second;
      entry.tracker = tracker;
      entry.running = false;
      entry.checked_at = o.at;
      entry.break_at = beat.ChainBreak();
      entry.missing = observed.environment_missing;
      if (manual) entry.manual_at = o.at;
      if (entry.planned) {
        entry.next = deps_.now() +
                     std::chrono::seconds(uptime::NextDelaySeconds(job.monitor, tracker.status));
      }
      if (failing) {
        entry.failure = verdict.message;
        if (first_failure) entry.exchange = beat.exchange_id;
      } else {
        entry.failure = {};
        entry.exchange.clear();
      }
      new_window = window && (!entry.unstable || entry.unstable->from != window->from);
      entry.unstable = window;
      run_exchange = entry.exchange;
    }
  }

  Transition(previous.since, event, manual, job, tracker, observed, verdict.cause, run_exchange);
  if (new_window && !manual && job.planned && tracker.status != uptime::kStatusDown) {
    deps_.alert(alert::Alert{.kind = std::string(alert::kMonitorUnstable),
                             .workspace = AlertWorkspace(),
                             .at = o.at,
                             .monitor = MonitorOf(job),
                             .failures = window->failures,
                             .checks = window->checks});
  }
  deps_.publish(MonitoringUpdate{.workspace_id = workspace_,
                                 .beats = {beat},
                                 .states = {State(job.id)},
                                 .dropped = std::move(dropped)});
  Wake();
  return beat;
}

void MonitorSchedule::Transition(base::Time previous_since, const uptime::Transition& event,
                                 bool manual, const CheckJob& job, const uptime::Tracker& tracker,
                                 const Observed& observed, const uptime::Cause& cause,
                                 const std::string& exchange) {
  const base::Context ctx = base::Context::Background();
  const uptime::Observation& o = observed.observation;
  const bool alerts = !manual && job.planned;
  uptime::Repository* checks = deps_.session->Checks();
  const std::int64_t step = observed.chain ? observed.chain->break_at : 0;
  if (event == uptime::kTransitionFailed) {
    if (!job.planned) return;
    if (checks) {
      uptime::Incident incident{.id = traffic::NewID().String(),
                                .monitor_id = job.id,
                                .started_at = tracker.since,
                                .message = tracker.message,
                                .status_code = o.status_code,
                                .exchange_id = exchange,
                                .cause = cause,
                                .server = o.server,
                                .step = static_cast<int>(step)};
      if (auto opened = checks->OpenIncident(ctx, incident); !opened) {
        deps_.logger.Warn("write incident", {{"error", opened.error()}});
      }
    }
    if (alerts) {
      deps_.alert(alert::Alert{
          .kind = std::string(alert::kMonitorDown),
          .workspace = AlertWorkspace(),
          .at = o.at,
          .monitor = MonitorOf(job),
          .reason = tracker.message,
          .step = step > 0 ? alert::Step{.index = step, .name = observed.step} : alert::Step{},
          .unreached = o.unreached_host});
    }
  } else if (event == uptime::kTransitionRecovered) {
    if (checks) {
      if (auto closed = checks->CloseIncident(ctx, job.id, o.at); !closed) {
        deps_.logger.Warn("close incident", {{"error", closed.error()}});
      }
    }
    if (alerts) {
      deps_.alert(alert::Alert{.kind = std::string(alert::kMonitorUp),
                               .workspace = AlertWorkspace(),
                               .at = o.at,
                               .monitor = MonitorOf(job),
                               .downtime = o.at - previous_since});
    }
  }
}

alert::Workspace MonitorSchedule::AlertWorkspace() const {
  const workspace::Workspace record = deps_.session->Workspace();
  return {.id = record.id, .name = record.name, .directory = record.directory};
}

alert::Monitor MonitorSchedule::MonitorOf(const CheckJob& job) {
  alert::Monitor monitor{
      .id = job.monitor.id, .name = job.monitor.name, .environment = job.target.environment};
  if (job.target.IsStand()) {
    monitor.stand = job.target.environment;
    auto environment =
        deps_.session->Environments().Get(ctx_, apiclient::EnvironmentID(job.target.environment));
    if (environment && !environment->name.empty()) monitor.stand = environment->name;
  }
  return monitor;
}

}  // namespace dravo::app
