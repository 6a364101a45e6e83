/*
 * Runs DecideCheck over a table of single checks, each starting from a target that is up or
 * already down. Small builders make the trackers and verdicts, and one loop compares the resulting
 * status, transition and failure flags with the row.
 */
#include "app/monitoring/checks/check_decision.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "domain/uptime/monitor.h"

namespace dravo::app {
namespace {

TEST(CheckDecisionTest, FailuresAreKeptWhenNewOrManualAndIncidentsFollowTheRetries) {
  const base::Time at = base::ParseTime("2026-03-01T10:00:00Z").value();
  const l10n::Phrase refused = l10n::Phrase::Literal("connection refused");
  const l10n::Phrase timed_out = l10n::Phrase::Literal("timed out");
  // The time is captured, so each tracker starts at the same instant that is later passed as the
  // time of the check.
  const auto tracker = [at](std::string_view status, int failures, const l10n::Phrase& message) {
    uptime::Tracker out;
    out.status = std::string(status);
    out.since = at;
    out.failures = failures;
    out.message = message;
    return out;
  };
  const auto verdict = [](std::string_view status, const l10n::Phrase& message) {
    uptime::Verdict out;
    out.status = std::string(status);
    out.message = message;
    return out;
  };
  const uptime::Tracker up = tracker(uptime::kStatusUp, 0, {});
  // Already down with one failure, for the same reason that the loop passes as the last failure.
  const uptime::Tracker down = tracker(uptime::kStatusDown, 1, refused);
  const uptime::Verdict pass = verdict(uptime::kStatusUp, {});
  const uptime::Verdict refusal = verdict(uptime::kStatusDown, refused);
  const uptime::Verdict timeout = verdict(uptime::kStatusDown, timed_out);
  struct Case {
    std::string name;
    uptime::Tracker previous;
    uptime::Verdict verdict;
    int retries;
    bool manual;
    // An empty event means that no transition is expected, as when a target stays up, goes pending
    // or remains down.
    std::string status, event;
    bool failing, first, keep;
  } cases[] = {
      {"a pass stays clean", up, pass, 0, false, "up", "", false, false, false},
      {"the first failure opens an incident", up, refusal, 0, false, "down", "failed", true, true,
       true},
      {"with retries left it is pending, still kept", up, refusal, 2, false, "pending", "", true,
       true, true},
      {"the same failure again is not kept", down, refusal, 0, false, "down", "", true, false,
       false},
      {"by hand it is", down, refusal, 0, true, "down", "", true, false, true},
      {"another failure is kept", down, timeout, 0, false, "down", "", true, false, true},
      {"a pass after down closes the incident", down, pass, 0, false, "up", "recovered", false,
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last failure is "connection refused" in every row, even those starting from up. The
    // first refusal is therefore kept although its message matches, because it is the first; a
    // repeated refusal from down is kept only when manual, while "timed out" is kept for its
    // different message.
    const CheckDecision d = DecideCheck(c.previous, refused, c.verdict, c.retries, at, c.manual);
    EXPECT_EQ(d.previous.status, c.previous.status);
    EXPECT_EQ(d.tracker.status, c.status);
    EXPECT_EQ(d.event, c.event);
    EXPECT_EQ(d.failing, c.failing);
    EXPECT_EQ(d.first_failure, c.first);
    EXPECT_EQ(d.keep_failure, c.keep);
  }
}

}  // namespace
}  // namespace dravo::app
