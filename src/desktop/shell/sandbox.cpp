/*
 * Runs a probe on its own thread while start-up goes on, then turns its single result into log
 * lines and, when the sandbox cannot be made, a refusal. The calls come in the order
 * StartSandboxProbe, AwaitSandbox, VerifySandbox. The probe function passed in, such as
 * ProbeSandbox, decides status, reason and elapsed; Await adds waited on the reader's side. Just
 * kUnavailable stops the window: a check that was switched off or did not finish is logged and let
 * through.
 */
#include "desktop/shell/sandbox.h"

#include <cstdlib>

#include "l10n/lang.h"
#include "platform/reveal/launch.h"

namespace dravo::desktop {

const l10n::Error kSandboxRefused = l10n::Error::Sentinel("core.desktop.sandbox.error.refused");

namespace {

using Steady = std::chrono::steady_clock;

// Duration text in the log's usual form: "850µs", "12.5ms", "1.25s", "2m3.5s".
std::string DurationText(std::chrono::nanoseconds d) {
  auto ns = d.count();
  if (ns == 0) return "0s";
  std::string sign = ns < 0 ? "-" : "";
  if (ns < 0) ns = -ns;
  // `part` is a remainder of at most `digits` digits, so it is padded on the left before its
  // trailing zeros go: 1'050'000 ns gives whole 1 and part 50'000, which becomes "050000", then
  // "05", and the text is 1.05ms.
  auto fixed = [](long long whole, long long part, int digits) {
    std::string text = std::to_string(whole);
    if (digits > 0 && part > 0) {
      std::string fraction = std::to_string(part);
      fraction.insert(0, static_cast<std::size_t>(digits) - fraction.size(), '0');
      while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
      text += "." + fraction;
    }
    return text;
  };
  if (ns < 1'000) return sign + std::to_string(ns) + "ns";
  if (ns < 1'000'000) return sign + fixed(ns / 1'000, ns % 1'000, 3) + "µs";
  if (ns < 1'000'000'000) return sign + fixed(ns / 1'000'000, ns % 1'000'000, 6) + "ms";
  long long seconds = ns / 1'000'000'000;
  std::string text = fixed(seconds % 60, ns % 1'000'000'000, 9) + "s";
  // Minutes and hours go in front of the seconds: 3'723.5 s starts as 3.5s, becomes 2m3.5s (62 %
  // 60 = 2), then 1h2m3.5s. A full hour keeps its zeros: 1h0m0s.
  if (seconds >= 60) text = std::to_string((seconds / 60) % 60) + "m" + text;
  if (seconds >= 3600) text = std::to_string(seconds / 3600) + "h" + text;
  return sign + text;
}

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

// task_ is the last member, so the thread starts after the promise and the future exist and is
// joined before they are destroyed. Declared earlier, it could use a promise that isn't there.
SandboxProbe::SandboxProbe(base::Context ctx, SandboxProbeFunction probe)
    : result_(promise_.get_future()), task_([this, ctx = std::move(ctx), probe = std::move(probe)] {
        promise_.set_value(probe(ctx));
      }) {}

SandboxResult SandboxProbe::Await() {
  auto start = Steady::now();
  // get() empties the future, so a second Await is not allowed. For a probe of 300 ms awaited 200
  // ms after its start, elapsed is 300 ms and waited about 100 ms.
  SandboxResult result = result_.get();
  result.waited = Steady::now() - start;
  return result;
}

std::unique_ptr<SandboxProbe> StartSandboxProbe(base::Context ctx, SandboxProbeFunction probe) {
  return std::make_unique<SandboxProbe>(std::move(ctx), std::move(probe));
}

SandboxResult AwaitSandbox(SandboxProbe& probe) { return probe.Await(); }

l10n::Result<void> VerifySandbox(const SandboxResult& result, const logging::Logger& logger,
                                 const SandboxReporter& reporter) {
  switch (result.status) {
    case SandboxStatus::kNothingToCheck:
      return {};
    case SandboxStatus::kAvailable:
      logger.Info("web view sandbox is available", {{"check", DurationText(result.elapsed)},
                                                    {"waited", DurationText(result.waited)}});
      return {};
    case SandboxStatus::kNotChecked:
      logger.Warn("web view sandbox is not checked", {{"reason", result.reason},
                                                      {"check", DurationText(result.elapsed)},
                                                      {"waited", DurationText(result.waited)}});
      return {};
    case SandboxStatus::kUnavailable:
      break;
  }
  logger.Error("web view sandbox is unavailable, the window cannot open",
               {{"reason", result.reason},
                {"check", DurationText(result.elapsed)},
                {"waited", DurationText(result.waited)}});
  SandboxMessage message = NewSandboxMessage();
  if (reporter) reporter(message.title, message.detail, message.close, result.reason);
  return std::unexpected(kSandboxRefused);
}

SandboxResult ProbeSandbox(const base::Context& ctx) {
  auto start = Steady::now();
  SandboxResult result;
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) return result;  // headless: no web view
  if (Set("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS")) {
    result.status = SandboxStatus::kNotChecked;
    result.reason = "the sandbox is turned off by WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";
    result.elapsed = Steady::now() - start;
    return result;
  }
  // Shared with the exit callback, because this function can give up and return while the child
  // still runs; a promise on the stack would be gone when the callback sets it.
  auto status = std::make_shared<std::promise<int>>();
  std::future<int> ended = status->get_future();
  // bwrap passes on the exit status of `true`, so 0 means the namespaces were made and a program
  // ran in them.
  auto started = reveal::Launch(
      {"bwrap", "--ro-bind", "/", "/", "--unshare-all", "--die-with-parent", "--", "true"},
      [status](int code) { status->set_value(code); });
  if (!started) {
    result.status = SandboxStatus::kUnavailable;
    result.reason = started.error().Message();
  } else {
    // Cut short by the context; the reaper still collects the child.
    auto deadline = Steady::now() + std::chrono::seconds(10);
    if (ctx.deadline() && *ctx.deadline() < deadline) deadline = *ctx.deadline();
    // Waits in 20 ms slices so that a cancelled context is noticed soon, not after the full 10 s.
    while (ended.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready &&
           !ctx.Done() && Steady::now() < deadline) {
    }
    // Asked again because the child may have ended just as time ran out; a finished child still
    // counts, and get() is reached only when it cannot block.
    if (ended.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      result.status = SandboxStatus::kNotChecked;
      result.reason = "the sandbox check did not finish";
    } else if (int code = ended.get(); code == 0) {
      result.status = SandboxStatus::kAvailable;
    } else {
      result.status = SandboxStatus::kUnavailable;
      result.reason = "bwrap cannot create the sandbox (exit status " + std::to_string(code) + ")";
    }
  }
  result.elapsed = Steady::now() - start;
  return result;
}

SandboxMessage NewSandboxMessage() {
  return {l10n::T("core.desktop.sandbox.title"), l10n::T("core.desktop.sandbox.detail"),
          l10n::T("core.desktop.sandbox.close")};
}

void WriteSandboxMessage(std::FILE* out, const std::string& title, const std::string& detail,
                         const std::string& /*close*/, const std::string& reason) {
  std::fprintf(out, "%s\n\n%s\n", title.c_str(), detail.c_str());
  if (!reason.empty()) std::fprintf(out, "\n%s\n", reason.c_str());
  std::fflush(out);
}

void ReportSandboxDenied(const std::string& title, const std::string& detail,
                         const std::string& close, const std::string& reason) {
  WriteSandboxMessage(stderr, title, detail, close, reason);
}

}  // namespace dravo::desktop
