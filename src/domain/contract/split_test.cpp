#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/contract/contract.h"
#include "domain/contract/test_support.h"

namespace dravo::contract {
namespace {

using testing::FieldOf;

base::Time T(int n) { return base::FromUnixMillis(1000 * n); }

// A formed contract whose field "v" has the types and sightings given.
Contract WithMixed(Types types, std::vector<TypeSeen> observed) {
  Contract c;
  c.key = Key{"api.test", "GET", "/a", 200};
  c.responses = 10;
  c.formed_at = T(3);
  c.last_match = Sighting{"m", T(20), "s"};
  c.fields.push_back(BaselineField{"", kObject, true, 10, "x1", "x10", "s", {}});
  c.fields.push_back(BaselineField{"v", types, true, 10, "x1", "x10", "s", std::move(observed)});
  return c;
}

TEST(ContractSplitTest, KeepsTheTypeSeenMostAndRecordsTheRestUnderItsLastWitness) {
  Contract c = WithMixed(kString | kNumber, {{kNumber, 7, "x9", "s1", T(9), "42"},
                                             {kString, 2, "x4", "s2", T(4), "\"a\""},
                                             {kString, 1, "x6", "s3", T(6), "\"b\""}});
  // Observed lists a type once; two entries here check the later sighting wins as witness.
  Contract split = c.Split({"v", "nothing"});
  EXPECT_EQ(FieldOf(split, "v")->types, kNumber);
  ASSERT_EQ(split.events.size(), 1u);
  const Event& event = split.events[0];
  EXPECT_EQ(event.server, "s3");
  EXPECT_EQ(event.responses, 1);
  ASSERT_EQ(event.drifts.size(), 1u);
  const Drift& drift = event.drifts[0];
  EXPECT_EQ(drift.kind, kChangeType);
  EXPECT_EQ(drift.was, kNumber);
  EXPECT_EQ(drift.now, kString | kNumber);
  EXPECT_EQ(drift.was_example, "42");
  EXPECT_EQ(drift.now_example, "\"b\"");
  EXPECT_EQ(drift.first_after_exchange, "x6");
  EXPECT_TRUE(drift.last_before_exchange.empty());
  ASSERT_EQ(event.marks.size(), 1u);
  EXPECT_EQ(event.marks[0].exchange, "x6");
  EXPECT_EQ(split.last_match, c.last_match);
  // The input stays as it was.
  EXPECT_EQ(FieldOf(c, "v")->types, kString | kNumber);
  EXPECT_TRUE(c.events.empty());
}

TEST(ContractSplitTest, NullStaysAndFieldsThatAreNotMixedAreLeft) {
  Contract c = WithMixed(kString | kNumber | kNull, {{kString, 1, "x1", "s", T(1), "\"a\""},
                                                     {kNumber, 5, "x2", "s", T(2), "1"},
                                                     {kNull, 9, "x3", "s", T(3), ""}});
  Contract split = c.Split({"v"});
  EXPECT_EQ(FieldOf(split, "v")->types, kNumber | kNull);
  ASSERT_EQ(split.events.size(), 1u);
  EXPECT_EQ(split.events[0].drifts[0].was, kNumber | kNull);

  Contract plain = WithMixed(kString | kJson, {{kString, 1, "x1", "s", T(1), "\"a\""}});
  EXPECT_EQ(plain.Split({"v"}), plain);
}

TEST(ContractSplitTest, ChangesLastSeenInOneExchangeShareOneMark) {
  Contract c = WithMixed(kString | kNumber, {{kNumber, 5, "x2", "s", T(2), "1"},
                                             {kString, 1, "x7", "s", T(7), "\"a\""}});
  c.fields.push_back(
      BaselineField{"w",
                    kBoolean | kNumber,
                    true,
                    6,
                    "x1",
                    "x7",
                    "s",
                    {{kBoolean, 5, "x2", "s", T(2), "true"}, {kNumber, 1, "x7", "s", T(7), "3"}}});
  Contract split = c.Split({"v", "w"});
  ASSERT_EQ(split.events.size(), 1u);
  EXPECT_EQ(split.events[0].responses, 1);
  ASSERT_EQ(split.events[0].marks.size(), 1u);
  EXPECT_EQ(split.events[0].marks[0].total, 2);
  EXPECT_EQ(split.events[0].marks[0].exchange, "x7");
}

}  // namespace
}  // namespace dravo::contract
