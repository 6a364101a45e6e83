/*
 * Builds the state shown for a target from its schedule entry, first copying fields and then
 * letting instability and pause override the status, in that order.
 */
#include "app/monitoring/checks/monitor_state.h"

namespace dravo::app {

// Only method and URL are compared, so other edits to the request leave the reference current.
bool CurrentReference(const contract::Reference& reference, const vault::MonitorEntry& entry) {
  return reference.method == entry.request.method && reference.url == entry.request.url;
}

MonitorState StateOf(const ScheduledTarget& entry, base::Time now) {
  MonitorState state{
      .id = entry.target.monitor,
      .environment = entry.target.environment,
      .stands_differ = entry.diff_fields > 0,
      .scheduled = entry.planned,
      .environment_missing = entry.missing,
      .manual_at = entry.manual_at,
      .status = entry.tracker.status,
      .since = entry.tracker.since,
      .message = entry.tracker.message,
      .checking = entry.running,
      .checked_at = entry.checked_at,
      .next_at = entry.next,
      .shape = "none",
      .break_at = entry.break_at,
  };
  // The shape stays "none" without an entry, a current reference or any responses; a reshaped
  // target reads "changed" even while its reference is unformed.
  if (entry.entry && CurrentReference(entry.reference, *entry.entry) &&
      entry.reference.responses > 0) {
    state.shape = entry.reshaped                            ? "changed"
                  : base::IsZero(entry.reference.formed_at) ? "forming"
                                                            : "matches";
  }
  if (state.status.empty()) state.status = std::string(uptime::kStatusUnknown);
  if (entry.unstable && now - entry.unstable->to < kRecentInstability) {
    state.unstable = entry.unstable;
    // Down or pending is not hidden by recent instability.
    if (state.status == uptime::kStatusUp || state.status == uptime::kStatusDegraded) {
      state.status = std::string(uptime::kStatusUnstable);
    }
  }
  // Comes last, so that paused replaces whatever status was worked out above.
  if (entry.entry && entry.entry->paused) {
    state.status = std::string(uptime::kStatusPaused);
    state.next_at = {};
  }
  return state;
}

}  // namespace dravo::app
