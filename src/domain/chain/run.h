#pragma once

// The record of one execution of a chain: the run, its sign-in and each step, the values captured
// on the way, and why it stopped; with the copies the history and monitors take of it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "domain/apiclient/capture.h"
#include "domain/chain/chain.h"
#include "domain/chain/override.h"
#include "domain/uptime/chain_beat.h"
#include "domain/uptime/observation.h"
#include "l10n/error.h"
#include "l10n/phrase.h"

namespace dravo::chain {

using RunID = std::string;
using Duration = std::chrono::nanoseconds;

using RunState = std::string;
inline constexpr std::string_view kRunRunning = "running";
inline constexpr std::string_view kRunPassed = "passed";
inline constexpr std::string_view kRunFailed = "failed";
inline constexpr std::string_view kRunStopped = "stopped";

using StepState = std::string;
inline constexpr std::string_view kStepWaiting = "waiting";
inline constexpr std::string_view kStepPaused = "paused";
inline constexpr std::string_view kStepRunning = "running";
inline constexpr std::string_view kStepRetrying = "retrying";
inline constexpr std::string_view kStepPassed = "passed";
inline constexpr std::string_view kStepFailed = "failed";
inline constexpr std::string_view kStepStopped = "stopped";
inline constexpr std::string_view kStepNotRun = "notRun";

using AuthState = std::string;
inline constexpr std::string_view kAuthWaiting = "waiting";
inline constexpr std::string_view kAuthRunning = "running";
inline constexpr std::string_view kAuthReused = "reused";
inline constexpr std::string_view kAuthRefreshed = "refreshed";
inline constexpr std::string_view kAuthSignedIn = "signedIn";
inline constexpr std::string_view kAuthFailed = "failed";
inline constexpr std::string_view kAuthStopped = "stopped";
inline constexpr std::string_view kAuthNotRun = "notRun";

using StepReason = std::string;
inline constexpr std::string_view kReasonOverridePath = "override-path";
inline constexpr std::string_view kReasonRepeatLimit = "repeat-limit";

// What a secret value reads as wherever a run is kept or shown.
inline constexpr std::string_view kSecretMask = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

bool RunFinished(std::string_view state);
bool AuthFinished(std::string_view state);

// A captured or sign-in value of a run.
struct Value {
  std::string variable;
  std::string value;
  bool secret = false;
  int step = -1;  // -1 for a value of the sign-in
  apiclient::CaptureSource source;
  std::string path;
  std::string environment;  // the environment it was also written into

  friend bool operator==(const Value&, const Value&) = default;
};

// One sign-in or refresh call.
struct AuthCall {
  RequestID request_id;
  std::string name;
  std::string method;
  std::string url;
  StepState state;
  int status_code = 0;
  Duration duration{};
  std::int64_t size = 0;
  std::string server;
  std::string exchange_id;
  l10n::Phrase message;
  uptime::Cause cause;
  base::Time started_at{};
  base::Time finished_at{};

  bool Sent() const { return state == kStepPassed || state == kStepFailed; }
};

struct AuthRun {
  AuthState state;
  AuthCall refresh;
  AuthCall sign_in;
  base::Time expires_at{};
  l10n::Phrase message;

  int Attempts() const { return int(refresh.Sent()) + int(sign_in.Sent()); }
  chain::Duration Duration() const { return refresh.duration + sign_in.duration; }
};

struct StepRun {
  StepID step_id;
  RequestID request_id;
  std::string name;
  std::string method;
  std::string url;
  StepState state;
  int attempts = 0;
  int status_code = 0;
  Duration duration{};
  std::int64_t size = 0;
  std::string server;
  std::string exchange_id;
  l10n::Phrase message;
  uptime::Cause cause;
  StepReason reason;
  std::string repeat_value;
  OverridePart override_part;
  int override_row = -1;
  std::vector<Value> captured;
  base::Time started_at{};
  base::Time finished_at{};
  base::Time wait_until{};
  AuthState renewal;
};

struct Run {
  RunID id;
  ID chain_id;
  std::string chain_name;
  std::int64_t number = 0;
  std::string environment;
  RunState state;
  base::Time started_at{};
  base::Time finished_at{};
  int failed_step = -1;
  l10n::Phrase message;
  std::optional<AuthRun> auth;
  std::vector<StepRun> steps;
  std::vector<Value> variables;

  // FinishedAt - StartedAt, or 0 while the run goes on.
  chain::Duration Duration() const;
};

// Replaces the value of the same variable name, or appends.
void Put(std::vector<Value>& values, Value value);

// A deep copy: its own lists and sign-in record.
Run Clone(const Run& run);
// The values of the run that are secret, every step's captured ones included; empty ones left out.
std::vector<std::string> SecretValues(const Run& run);
// The phrase with every occurrence of the secrets in its text and arguments masked.
l10n::Phrase Masked(const l10n::Phrase& phrase, const std::vector<std::string>& secrets);
std::string Masked(std::string text, const std::vector<std::string>& secrets);
// A copy with the secret values masked, and every occurrence of them in messages and repeat
// values too: a failed expectation quotes what it saw.
Run Redacted(const Run& run);
// The run as it stands when cut off at `at`; a finished run unchanged.
Run Interrupted(const Run& run, base::Time at);

// The monitoring views of a finished run.
uptime::Observation Observation(const Run& run);
uptime::ChainBeat Beat(const Run& run);
std::string BreakName(const Run& run);

// Where runs are kept (the workspace database).
class RunHistory {
 public:
  virtual ~RunHistory() = default;
  // Stores a starting run and gives it back with its number within the chain.
  virtual l10n::Result<Run> BeginRun(const base::Context& ctx, const Run& run) = 0;
  virtual l10n::Result<void> FinishRun(const base::Context& ctx, const Run& run) = 0;
  virtual l10n::Result<void> ForgetRuns(const base::Context& ctx, const ID& chain) = 0;
  // The newest run of every chain, the most recently started first.
  virtual l10n::Result<std::vector<Run>> LastRuns(const base::Context& ctx) = 0;
  // A chain's newest runs first; a limit outside 1 to 20 means 20.
  virtual l10n::Result<std::vector<Run>> Runs(const base::Context& ctx, const ID& chain,
                                              int limit) = 0;
  // Cuts off every run still running at `at`: how many there were. On a failure the runs
  // settled before it are still counted.
  struct Settled {
    std::int64_t count = 0;
    std::optional<l10n::Error> error;
  };
  virtual Settled SettleRuns(const base::Context& ctx, base::Time at) = 0;
};

}  // namespace dravo::chain
