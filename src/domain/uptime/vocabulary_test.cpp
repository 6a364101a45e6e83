#include <gtest/gtest.h>

#include "domain/uptime/cause.h"
#include "domain/uptime/chain_beat.h"
#include "domain/uptime/remarks.h"
#include "domain/uptime/restore.h"
#include "l10n/lang.h"

namespace dravo::uptime {
namespace {

TEST(VocabularyTest, CausesKeepTheirFixedOrder) {
  EXPECT_EQ(Index("timeout"), 0);
  EXPECT_EQ(Index("condition"), 6);
  EXPECT_EQ(Index("denied"), 8);
  EXPECT_EQ(Index("unknown"), 9);
  EXPECT_EQ(Index(""), -1);
  EXPECT_EQ(Index("Timeout"), -1);
}

TEST(VocabularyTest, ConditionCauseFollowsTheStatusClass) {
  EXPECT_EQ(ConditionCause("status", 503), "server-error");
  EXPECT_EQ(ConditionCause("status", 404), "client-error");
  EXPECT_EQ(ConditionCause("status", 302), "condition");
  EXPECT_EQ(ConditionCause("body", 500), "condition");
}

TEST(VocabularyTest, RemarksNameTheirBits) {
  EXPECT_EQ(Remarks{5}.Names(), (std::vector<std::string_view>{"slow", "shape"}));
  EXPECT_EQ(Remarks{3}.Name(), "");
  EXPECT_EQ(kRemarkCertificate.Name(), "certificate");
  EXPECT_TRUE(Remarks{6}.Has(kRemarkShape));
  EXPECT_FALSE(Remarks{6}.Has(kRemarkSlow));
  EXPECT_EQ(kRemarkSlow | kRemarkShape, Remarks{5});
}

TEST(VocabularyTest, AuthOutcomesNameAndTellWhetherARequestWentOut) {
  struct Case {
    int code;
    std::string_view name;
    bool sent;
  } cases[] = {{0, "", false},        {1, "reused", false}, {2, "refreshed", true},
               {3, "signedIn", true}, {4, "failed", true},  {5, "", false},
               {255, "", false}};
  for (const Case& c : cases) {
    auto outcome = static_cast<AuthOutcome>(c.code);
    EXPECT_EQ(Name(outcome), c.name) << c.code;
    EXPECT_EQ(Sent(outcome), c.sent) << c.code;
  }
  ChainBeat beat;
  beat.auth = AuthOutcome::kReused;
  beat.renewal = AuthOutcome::kRefreshed;
  EXPECT_EQ(beat.Outcome(), AuthOutcome::kRefreshed);
  beat.auth = AuthOutcome::kFailed;
  beat.renewal = AuthOutcome::kNone;
  EXPECT_EQ(beat.Outcome(), AuthOutcome::kFailed);
}

TEST(VocabularyTest, RestoreMessageRewritesOnlyShapeArguments) {
  l10n::Args stored = {
      {"was", "string · null"}, {"now", "number"}, {"path", "a · b"}, {"count", 2}};
  l10n::Phrase shape = RestoreMessage("domain.uptime.fail.shape-changed", stored, "kept text");
  EXPECT_EQ(shape.key(), "domain.uptime.fail.shape-changed");
  EXPECT_EQ(shape.text(), "kept text");
  EXPECT_EQ(shape.args().at("was"), l10n::Arg("string | null"));
  EXPECT_EQ(shape.args().at("now"), l10n::Arg("number"));
  EXPECT_EQ(shape.args().at("path"), l10n::Arg("a · b"));
  EXPECT_EQ(shape.args().at("count"), l10n::Arg(2.0));
  EXPECT_EQ(stored.at("was"), l10n::Arg("string · null"));

  l10n::Phrase other = RestoreMessage("domain.uptime.fail.status", stored, "t");
  EXPECT_EQ(other.args().at("was"), l10n::Arg("string · null"));
  l10n::Phrase literal = RestoreMessage(l10n::Phrase::Literal("as it was"));
  EXPECT_TRUE(literal.key().empty());
  EXPECT_EQ(literal.text(), "as it was");
}

}  // namespace
}  // namespace dravo::uptime
