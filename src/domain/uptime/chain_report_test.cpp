#include "domain/uptime/chain_report.h"

#include <gtest/gtest.h>

namespace dravo::uptime {
namespace {

using std::chrono::milliseconds;

const base::Time kAt = base::FromUnixMillis(1'709'596'800'000);

Beat ChainRun(bool failed, std::int64_t break_at, std::vector<int> steps_ms,
              AuthOutcome auth = AuthOutcome::kNone, AuthOutcome renewal = AuthOutcome::kNone,
              int auth_ms = 0, std::string cause = "server-error") {
  Beat beat;
  beat.at = kAt;
  beat.status = failed ? "down" : "up";
  beat.cause = std::move(cause);
  beat.message = l10n::Phrase::Literal("broke: " + beat.cause);
  ChainBeat chain{.break_at = break_at,
                  .auth = auth,
                  .renewal = renewal,
                  .auth_total = milliseconds(auth_ms),
                  .steps = {}};
  for (int ms : steps_ms) chain.steps.push_back(milliseconds(ms));
  beat.chain = chain;
  return beat;
}

ChainReport Outline(std::size_t steps, bool sign_in = true) {
  ChainOutline outline;
  if (sign_in) outline.sign_in = ChainNode{};
  outline.steps.resize(steps);
  return NewChainReport(outline);
}

TEST(ChainReportTest, FoldsBreaksIntoTheirStep) {
  ChainReport report = Outline(3);
  EXPECT_EQ(report.runs, 0);
  EXPECT_FALSE(report.Worst());
  EXPECT_FALSE(report.steps[0].Share());

  Beat plain = ChainRun(false, 0, {10});
  plain.chain.reset();
  report.Add(plain);
  report.Add(ChainRun(true, 2, {10, 20}));
  EXPECT_EQ(report.runs, 1);
  EXPECT_EQ(report.broken, 1);
  EXPECT_EQ(report.steps[0].executed, 1);
  EXPECT_EQ(report.steps[1].executed, 1);
  EXPECT_EQ(report.steps[2].executed, 0);
  EXPECT_EQ(report.steps[0].latency.Count(), 1);
  EXPECT_EQ(report.steps[1].latency.Count(), 0);
  EXPECT_EQ(report.steps[1].broke, 1);
  EXPECT_EQ(report.steps[1].causes.Of(kCauseServerError), 1);
  EXPECT_FALSE(report.steps[1].Percentiles());
  auto main = report.steps[1].MainCause();
  ASSERT_TRUE(main);
  EXPECT_EQ(main->cause, kCauseServerError);
  EXPECT_EQ(main->message.text(), "broke: server-error");

  // A failure that no step can be named for, and a cause outside the ten.
  report.Add(ChainRun(true, 0, {10, 20, 30}));
  report.Add(ChainRun(true, 3, {10, 20, 30}, AuthOutcome::kNone, AuthOutcome::kNone, 0, "odd"));
  EXPECT_EQ(report.broken, 3);
  EXPECT_EQ(report.steps[2].broke, 1);
  EXPECT_EQ(report.steps[2].causes.Of(kCauseUnknown), 1);
  // A step with more durations than the outline grows the list.
  report.Add(ChainRun(false, 0, {1, 2, 3, 4}));
  EXPECT_EQ(report.steps.size(), 4u);
  EXPECT_EQ(report.Passed(), 1);
}

TEST(ChainReportTest, CountsSignInsAndTheirBreaks) {
  ChainReport report = Outline(1);
  report.Add(ChainRun(false, 0, {10}, AuthOutcome::kReused));
  EXPECT_EQ(report.auth.executed, 0);  // nothing was sent
  report.Add(ChainRun(true, -1, {}, AuthOutcome::kFailed, AuthOutcome::kNone, 5));
  EXPECT_EQ(report.auth.executed, 1);
  EXPECT_EQ(report.auth.broke, 1);
  EXPECT_EQ(report.auth.latency.Count(), 0);  // the failed sign-in's time is not a latency
  for (int i = 0; i < 6; ++i) {
    report.Add(ChainRun(false, 0, {10}, AuthOutcome::kSignedIn, AuthOutcome::kNone, 100));
  }
  report.Add(ChainRun(false, 0, {10}, AuthOutcome::kReused, AuthOutcome::kRefreshed, 50));
  report.Add(ChainRun(false, 0, {10}, AuthOutcome::kReused, AuthOutcome::kSignedIn, 50));
  report.Add(ChainRun(false, 0, {10}, AuthOutcome::kRefreshed));
  const AuthOutcomes& o = report.outcomes;
  EXPECT_EQ(o.reused, 1);
  EXPECT_EQ(o.failed, 1);
  EXPECT_EQ(o.signed_in, 6);
  EXPECT_EQ(o.signed_in_on_401, 1);
  EXPECT_EQ(o.refreshed_on_401, 1);
  EXPECT_EQ(o.refreshed, 1);
  EXPECT_EQ(o.SignIns(), 7);
  EXPECT_EQ(o.Refreshes(), 2);
  EXPECT_EQ(o.signed_in_at.size(), kOutcomeTimes);
  EXPECT_EQ(report.auth.executed, 10);
  EXPECT_EQ(report.auth.latency.Count(), 8);
  auto worst = report.Worst();
  ASSERT_TRUE(worst);
  EXPECT_EQ(worst->position, -1);
}

TEST(ChainReportTest, WorstKeepsTheEarlierPointOnTies) {
  ChainReport report = Outline(3, false);
  // Step 2 breaks in 2 of 4 runs, step 3 in 1 of 2.
  report.Add(ChainRun(true, 2, {10, 20}));
  report.Add(ChainRun(true, 2, {10, 20}));
  report.Add(ChainRun(true, 3, {10, 20, 30}));
  report.Add(ChainRun(false, 0, {10, 20, 30}));
  EXPECT_DOUBLE_EQ(*report.steps[2].Share(), 0.5);
  auto worst = report.Worst();
  ASSERT_TRUE(worst);
  EXPECT_EQ(worst->position, 2);
  EXPECT_DOUBLE_EQ(worst->share, 0.5);
  // A failed sign-in does not count without a sign-in node in the outline.
  report.Add(ChainRun(true, -1, {}, AuthOutcome::kFailed));
  report.Add(ChainRun(true, -1, {}, AuthOutcome::kFailed));
  EXPECT_EQ(report.Worst()->position, 2);
}

TEST(ChainReportTest, ASignInThatBrokeUnsentIsStillABreak) {
  ChainReport report = Outline(2);
  report.Add(ChainRun(true, -1, {}, AuthOutcome::kNone, AuthOutcome::kNone, 0, "not-sent"));
  EXPECT_EQ(report.auth.executed, 0);
  EXPECT_EQ(report.auth.broke, 1);
  auto worst = report.Worst();
  ASSERT_TRUE(worst);
  EXPECT_EQ(worst->position, -1);
  EXPECT_EQ(worst->share, 0);
  report.Add(ChainRun(true, 2, {10, 20}));
  EXPECT_EQ(report.Worst()->position, 2);
}

}  // namespace
}  // namespace dravo::uptime
