#pragma once

// The web view's sandbox, checked in the background while the program starts so that a window
// that cannot work is refused with an explanation instead of showing nothing.

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "base/context.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"

namespace dravo::desktop {

enum class SandboxStatus { kNothingToCheck = 0, kAvailable = 1, kNotChecked = 2, kUnavailable = 3 };

struct SandboxResult {
  SandboxStatus status = SandboxStatus::kNothingToCheck;
  std::string reason;
  std::chrono::nanoseconds elapsed{};  // what the probe took
  std::chrono::nanoseconds waited{};   // what the start-up spent waiting for it
};

// The refusal: "window cannot open: the web view sandbox is unavailable".
extern const l10n::Error kSandboxRefused;

using SandboxProbeFunction = std::function<SandboxResult(const base::Context& ctx)>;

// The probe's one result; the probe never waits for a reader. Joins the probe when it goes.
class SandboxProbe {
 public:
  SandboxProbe(base::Context ctx, SandboxProbeFunction probe);
  SandboxProbe(const SandboxProbe&) = delete;
  SandboxProbe& operator=(const SandboxProbe&) = delete;

  // Waits as long as needed, once; `waited` is set to the time spent here.
  SandboxResult Await();

 private:
  std::promise<SandboxResult> promise_;
  std::future<SandboxResult> result_;
  std::jthread task_;
};

// Starts the probe in the background.
std::unique_ptr<SandboxProbe> StartSandboxProbe(base::Context ctx, SandboxProbeFunction probe);
SandboxResult AwaitSandbox(SandboxProbe& probe);

// Shows the refusal to the user: title, detail, close text, reason.
using SandboxReporter = std::function<void(const std::string& title, const std::string& detail,
                                           const std::string& close, const std::string& reason)>;

// Logs the result; on kUnavailable reports the message and returns kSandboxRefused.
l10n::Result<void> VerifySandbox(const SandboxResult& result, const logging::Logger& logger,
                                 const SandboxReporter& reporter);

// Here: nothing to check without a display; otherwise whether bubblewrap, which the web view
// confines its processes with, can make its namespaces.
SandboxResult ProbeSandbox(const base::Context& ctx);

struct SandboxMessage {
  std::string title;
  std::string detail;
  std::string close;
};
SandboxMessage NewSandboxMessage();

// The title, an empty line, the detail; then an empty line and the reason when there is one.
void WriteSandboxMessage(std::FILE* out, const std::string& title, const std::string& detail,
                         const std::string& close, const std::string& reason);
// The reporter without a window: the message on standard error.
void ReportSandboxDenied(const std::string& title, const std::string& detail,
                         const std::string& close, const std::string& reason);

}  // namespace dravo::desktop
