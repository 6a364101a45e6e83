#pragma once

// The system notification an alert raises: its title and body in the interface language, and
// the screen a click on it opens.

#include <optional>
#include <string>

#include "app/command.h"
#include "domain/alert/alert.h"
#include "domain/certcheck/decline.h"
#include "domain/uptime/observation.h"
#include "platform/notify/notify.h"

namespace dravo::desktop {

struct Notice {
  std::string title;
  std::string body;
  std::optional<app::Command> open;
};

// None for alerts of kinds that show nothing.
std::optional<Notice> NoticeOf(const alert::Alert& alert);
// The monitor's name, with its stand when the alert names one.
std::string MonitorName(const alert::Alert& alert);
// The reason as a sentence, or the chain step that broke with the reason.
std::string FailureText(const alert::Alert& alert);
std::string DowntimeText(uptime::Duration downtime);
app::Command OpenMonitor(const alert::Alert& alert);
// The notice of a certificate set whose scheduled check found new problems.
Notice CertNotice(const alert::Alert& alert);
// One sentence on a certificate problem, by its kind and else by its reason.
std::string ProblemText(const certcheck::Problem& problem);

// The command as a notification's data: {"command": its JSON}; none without one.
notify::Data CommandData(const std::optional<app::Command>& command);
// The command of a click on the notification itself; none for a button or unreadable data.
std::optional<app::Command> CommandFrom(const notify::Response& response);

}  // namespace dravo::desktop
