/*
 * Turns an alert into the title, body and click target of a system notification, and carries such
 * a target through the notification's data and back. NoticeOf picks the phrases by alert kind and
 * leaves certificate alerts to CertNotice. CommandData writes a command as JSON under one key, and
 * CommandFrom reads it from the response under the same key. The functions keep no state of their
 * own and look phrases up at each call.
 */
#include "desktop/shell/alert_texts.h"

#include <chrono>

#include "base/json.h"
#include "domain/uptime/target.h"
#include "l10n/lang.h"
#include "l10n/phrase.h"

namespace dravo::desktop {

namespace {

// A notification posted under a former value of this key would yield no command when clicked.
constexpr std::string_view kCommandKey = "command";

}  // namespace

std::string MonitorName(const alert::Alert& alert) {
  if (alert.monitor.stand.empty()) return alert.monitor.name;
  return l10n::T("core.monitoring.alert.target",
                 {{"name", alert.monitor.name}, {"stand", alert.monitor.stand}});
}

// Only a reason that forms the whole body goes through Sentence; for a chain step it is an
// argument inside a longer phrase and goes in unchanged.
std::string FailureText(const alert::Alert& alert) {
  const std::string reason = alert.reason.String();
  if (!alert.ChainStep()) return l10n::Sentence(reason);
  return l10n::T("core.monitoring.alert.chain-step",
                 {{"step", alert.step.index}, {"name", alert.step.name}, {"error", reason}});
}

// Rounds down to whole minutes: 59 minutes 59 seconds gives 59 minutes, and 135 minutes gives 2
// hours 15 minutes. Hours are the largest unit, so 26 hours stay 26.
std::string DowntimeText(uptime::Duration downtime) {
  using namespace std::chrono;
  if (downtime < minutes(1)) return l10n::T("core.monitoring.downtime.under-minute");
  const auto whole = duration_cast<minutes>(downtime).count();
  if (downtime < hours(1)) return l10n::T("core.monitoring.downtime.minutes", {{"minutes", whole}});
  return l10n::T("core.monitoring.downtime.hours",
                 {{"hours", whole / 60}, {"minutes", whole % 60}});
}

// The monitor and stand come from parsing the target's ID string, so they follow the format
// ParseTargetID reads, not the display name MonitorName shows.
app::Command OpenMonitor(const alert::Alert& alert) {
  auto [monitor, stand] = uptime::ParseTargetID(alert.monitor.Target().ID().String());
  app::Command command;
  command.name = "monitoring.open-monitor";
  command.workspace_id = alert.workspace.id;
  command.workspace_name = alert.workspace.name;
  command.directory = alert.workspace.directory;
  command.monitor_id = monitor.String();
  command.stand = std::move(stand);
  return command;
}

// The kind decides first; the reason counts only for a kind other than expired, expiring or
// unreachable. A reason without a phrase here ends in the general rejected text.
std::string ProblemText(const certcheck::Problem& problem) {
  l10n::Args args = {{"host", problem.host}, {"versions", problem.versions}};
  if (problem.kind == certcheck::kProblemExpired)
    return l10n::T("core.certchecks.alert.expired", args);
  if (problem.kind == certcheck::kProblemExpiring) {
    // Zero days has a phrase of its own, so the days argument is added only for the counted one.
    if (problem.days == 0) return l10n::T("core.certchecks.alert.expires-today", args);
    args.emplace("days", problem.days);
    return l10n::T("core.certchecks.alert.expiring", args);
  }
  if (problem.kind == certcheck::kProblemUnreachable)
    return l10n::T("core.certchecks.alert.unreachable", args);
  if (problem.reason == certcheck::kReasonExpired)
    return l10n::T("core.certchecks.alert.chain-expired", args);
  if (problem.reason == certcheck::kReasonHostname)
    return l10n::T("core.certchecks.alert.wrong-name", args);
  if (problem.reason == certcheck::kReasonAuthority)
    return l10n::T("core.certchecks.alert.untrusted", args);
  return l10n::T("core.certchecks.alert.rejected", args);
}

Notice CertNotice(const alert::Alert& alert) {
  const certcheck::Decline& decline = alert.certs;
  Notice notice;
  notice.title = decline.title;
  // With three problems the title carries the count 3 while the body still describes only the main
  // one. A single problem leaves the title as it came.
  if (decline.problems.size() > 1) {
    notice.title = l10n::T("core.certchecks.alert.problems",
                           {{"name", decline.title}, {"count", decline.problems.size()}});
  }
  notice.body = ProblemText(decline.Main());
  app::Command open;
  open.name = "monitoring.open-cert-set";
  open.workspace_id = alert.workspace.id;
  open.workspace_name = alert.workspace.name;
  open.directory = alert.workspace.directory;
  open.cert_set_id = decline.set_id.String();
  notice.open = std::move(open);
  return notice;
}

std::optional<Notice> NoticeOf(const alert::Alert& alert) {
  const l10n::Args name = {{"name", MonitorName(alert)}};
  if (alert.kind == alert::kMonitorDown) {
    return Notice{.title = l10n::T("core.monitoring.alert.down", name),
                  .body = FailureText(alert),
                  .open = OpenMonitor(alert)};
  }
  if (alert.kind == alert::kMonitorUp) {
    return Notice{.title = l10n::T("core.monitoring.alert.up", name),
                  .body = l10n::T("core.monitoring.alert.downtime",
                                  {{"duration", DowntimeText(alert.downtime)}}),
                  .open = OpenMonitor(alert)};
  }
  if (alert.kind == alert::kMonitorUnstable) {
    return Notice{.title = l10n::T("core.monitoring.alert.unstable", name),
                  .body = l10n::T("core.monitoring.alert.unstable-share",
                                  {{"failures", alert.failures}, {"checks", alert.checks}}),
                  .open = OpenMonitor(alert)};
  }
  if (alert.kind == alert::kCertsWorse) return CertNotice(alert);
  return std::nullopt;
}

notify::Data CommandData(const std::optional<app::Command>& command) {
  if (!command) return {};
  auto json = base::json::Marshal(*command);
  // A command that can't be written leaves the data empty, so CommandFrom later finds no key and
  // returns none.
  if (!json) return {};
  return {{std::string(kCommandKey), std::move(*json)}};
}

std::optional<app::Command> CommandFrom(const notify::Response& response) {
  // The data may hold a command whichever part was clicked, so the action is checked before the
  // data is read.
  if (response.action != notify::kDefaultAction) return std::nullopt;
  auto it = response.data.find(kCommandKey);
  if (it == response.data.end()) return std::nullopt;
  app::Command command;
  // JSON that parses but leaves the name empty is refused as well, so callers always get a named
  // command.
  if (!base::json::Unmarshal(it->second, command) || command.name.empty()) return std::nullopt;
  return command;
}

}  // namespace dravo::desktop
