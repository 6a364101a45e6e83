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

// The status is the tracker's after the retry decision, while message, cause and remarks are the
// verdict's, so a beat can tell of a failure without its status being down.
uptime::Beat MonitorSchedule::BeatOf(bool manual, const CheckJob& job, const Observed& observed,
                                     const uptime::Verdict& verdict, const ShapeOutcome& shape,
                                     const uptime::BeatShape& beat_shape,
                                     const Decision& decision) {
  const uptime::Observation& o = observed.observation;
  uptime::Beat beat;
  beat.monitor_id = job.id;
  beat.at = o.at;
  beat.status = decision.tracker.status;
  beat.status_code = o.status_code;
  beat.timing = o.timing;
  beat.message = verdict.message;
  beat.manual = manual;
  // A response-model change takes precedence when a failure also asks to keep the exchange. Empty
  // means there is no reason to keep it.
  beat.keep = shape.keep ? "shape" : decision.keep_failure ? "failure" : "";
  beat.shape = beat_shape;
  beat.cause = verdict.cause;
  beat.remarks = verdict.remarks;
  beat.server = o.server;
  beat.size = o.size;
  beat.print = shape.print;
  beat.chain = observed.chain;
  beat.unreached = o.unreached_host;
  return beat;
}

// Works without mu_, so slow storage does not hold up readers of the entries. The background
// context keeps a cancelled request from cutting the writes short. A failed step is logged and the
// next ones still run, so a beat that could not be saved is returned as it was built.
MonitorSchedule::Stored MonitorSchedule::Store(const CheckJob& job, const Observed& observed,
                                               uptime::Beat beat) {
  const base::Context ctx = base::Context::Background();
  if (observed.exchange) {
    if (traffic::Repository* exchanges = deps_.session->CheckExchanges()) {
      // The exchange goes first because the beat refers to it by the id read back from this save.
      if (auto saved = exchanges->SaveBatch(ctx, {*observed.exchange}); !saved) {
        deps_.logger.Warn("save exchange of monitor check", {{"error", saved.error()}});
      } else if (!saved->empty()) {
        beat.exchange_id = saved->front().exchange.id.String();
      }
    }
  }
  // Without a stored exchange there is nothing to keep. This covers a check that had none, a
  // session without the repository and a failed save.
  if (beat.exchange_id.empty()) beat.keep.clear();

  Stored stored;
  if (uptime::Repository* checks = deps_.session->Checks()) {
    if (auto saved = checks->SaveBeat(ctx, beat)) {
      beat = std::move(*saved);
    } else {
      deps_.logger.Warn("write monitor check", {{"error", saved.error()}});
    }
    // Trimming follows the save, so the new beat is already in the store when the exchanges to
    // drop are picked. What it returns reaches listeners as the update's dropped list.
    if (auto trimmed = checks->Trim(ctx, job.id, kKeptExchanges)) {
      stored.dropped = std::move(*trimmed);
    } else {
      deps_.logger.Warn("trim exchanges of monitor checks", {{"error", trimmed.error()}});
    }
    // Read after the save as well, so that the window can take this check into account.
    if (auto read = checks->Instability(ctx, job.id)) {
      stored.window = std::move(*read);
    } else {
      deps_.logger.Warn("read monitor instability", {{"error", read.error()}});
    }
  }
  stored.beat = std::move(beat);
  return stored;
}

// Writes the whole outcome under one lock, so a reader of the entry sees either the state before
// the check or the state after it, never a mix.
MonitorSchedule::Applied MonitorSchedule::Apply(bool manual, const CheckJob& job,
                                                const Observed& observed,
                                                const uptime::Verdict& verdict,
                                                const Decision& decision, const Stored& stored) {
  const base::Time at = observed.observation.at;
  Applied applied;
  std::lock_guard lock(mu_);
  auto it = entries_.find(job.id);
  // mu_ was free while the check was being stored, so the target may have been removed since the
  // decision. The default result then reports no new window and no exchange.
  if (it == entries_.end()) return applied;
  ScheduledTarget& entry = it->second;
  entry.tracker = decision.tracker;
  entry.running = false;
  entry.checked_at = at;
  entry.break_at = stored.beat.ChainBreak();
  entry.missing = observed.environment_missing;
  if (manual) entry.manual_at = at;
  // The delay counts from the moment of recording, not from the observation's time: a check
  // recorded at 12:00:20 with a delay of 60 s is due again at 12:01:20. A manual check of a
  // planned target moves the due time too.
  if (entry.planned) {
    entry.next = deps_.now() + std::chrono::seconds(
                                   uptime::NextDelaySeconds(job.monitor, decision.tracker.status));
  }
  // The message follows the latest failure, but the exchange stays that of the first. In a run of
  // failures with exchanges a, b and c the entry holds a, and the incident opened later in the run
  // points to it. A check that does not fail clears both.
  if (decision.failing) {
    entry.failure = verdict.message;
    if (decision.first_failure) entry.exchange = stored.beat.exchange_id;
  } else {
    entry.failure = {};
    entry.exchange.clear();
  }
  // Must be compared before the next statement overwrites the old window. A window that keeps its
  // start but gains failures is not new, so it raises no second alert.
  applied.new_window =
      stored.window && (!entry.unstable || entry.unstable->from != stored.window->from);
  entry.unstable = stored.window;
  applied.run_exchange = entry.exchange;
  return applied;
}

// Runs after Apply, so the published state already includes this check, and Transition comes
// before the publish so that incidents are written by the time listeners hear of the beat.
void MonitorSchedule::Announce(bool manual, const CheckJob& job, const Observed& observed,
                               const uptime::Verdict& verdict, const Decision& decision,
                               Stored stored, const Applied& applied) {
  const uptime::Observation& o = observed.observation;
  Transition(decision.previous.since, decision.event, manual, job, decision.tracker, observed,
             verdict.cause, applied.run_exchange);
  // new_window implies that stored.window is set, which the dereferences below rely on. A target
  // that is down gets no instability alert on top.
  if (applied.new_window && !manual && job.planned &&
      decision.tracker.status != uptime::kStatusDown) {
    deps_.alert(alert::Alert{.kind = std::string(alert::kMonitorUnstable),
                             .workspace = AlertWorkspace(),
                             .at = o.at,
                             .monitor = MonitorOf(job),
                             .failures = stored.window->failures,
                             .checks = stored.window->checks});
  }
  deps_.publish(MonitoringUpdate{.workspace_id = workspace_,
                                 .beats = {stored.beat},
                                 .states = {State(job.id)},
                                 .dropped = std::move(stored.dropped)});
  // The target's due time may have changed while the loop sleeps towards an older one.
  Wake();
}

// Holds mu_ only to decide and later to apply, with storage in between. Returns an empty beat, and
// stores no beat, when the target is gone by the time of the decision.
uptime::Beat MonitorSchedule::Record(bool manual, const CheckJob& job, const Observed& observed) {
  uptime::Verdict verdict = uptime::Evaluate(job.monitor, observed.observation);
  // Masked before anything copies the message, since it goes on to the beat, the entry, incidents
  // and alerts.
  verdict.message = MaskPhrase(verdict.message, observed.secrets);
  const ShapeOutcome shape = CompareShape(observed, job, verdict);
  const uptime::BeatShape beat_shape = BeatShapeOf(shape.changes);
  // The remark needs the changes CompareShape found, and it has to be in the verdict before the
  // decision and the beat are made from it.
  verdict = uptime::RemarkShape(beat_shape, job.monitor, std::move(verdict));

  Decision decision;
  {
    std::lock_guard lock(mu_);
    auto it = entries_.find(job.id);
    if (it == entries_.end()) return {};
    // An unplanned target gets no retries, whatever its monitor says.
    decision = DecideCheck(it->second.tracker, it->second.failure, verdict,
                           job.planned ? job.monitor.retries : 0, observed.observation.at, manual);
  }
  Stored stored =
      Store(job, observed, BeatOf(manual, job, observed, verdict, shape, beat_shape, decision));
  const Applied applied = Apply(manual, job, observed, verdict, decision, stored);
  // Copied first because stored is moved into Announce.
  uptime::Beat beat = stored.beat;
  Announce(manual, job, observed, verdict, decision, std::move(stored), applied);
  return beat;
}

// Events other than failed and recovered do nothing. A manual check of a planned target opens and
// closes incidents like a scheduled one but sends no alerts.
void MonitorSchedule::Transition(base::Time previous_since, const uptime::Transition& event,
                                 bool manual, const CheckJob& job, const uptime::Tracker& tracker,
                                 const Observed& observed, const uptime::Cause& cause,
                                 const std::string& exchange) {
  const base::Context ctx = base::Context::Background();
  const uptime::Observation& o = observed.observation;
  const bool alerts = !manual && job.planned;
  uptime::Repository* checks = deps_.session->Checks();
  // 0 stands for no broken step, either because this is no chain or because the chain did not
  // break. The alert then carries an empty Step.
  const std::int64_t step = observed.chain ? observed.chain->break_at : 0;
  if (event == uptime::kTransitionFailed) {
    // Only the failed branch asks for a planned target. A recovery closes the incident even if the
    // target has left the plan since it was opened.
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
      // The tracker already describes the new state, so the downtime needs the start of the
      // previous one: down since 10:00 and up at 10:07 gives 7 minutes.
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

// A stand is shown by its environment's name, or by the environment id when the lookup fails or
// the name is empty. For other targets the stand stays unset.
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
