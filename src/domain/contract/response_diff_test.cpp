#include "domain/contract/response_diff.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "domain/contract/compare.h"
#include "domain/contract/shape.h"
#include "domain/contract/test_support.h"

namespace dravo::contract {
namespace {

using testing::ShapeOf;

ResponseDiff Diff(std::string_view before, std::string_view after, bool values = false) {
  return CompareResponses(ShapeOf(before), values, ShapeOf(after));
}

TEST(CompareResponsesTest, IdenticalBodiesCountEveryNonRootPath) {
  const std::string body = R"({"a":{"b":[1,2],"c":"{\"d\":true}"},"e":null})";
  ResponseDiff diff = Diff(body, body, true);
  EXPECT_TRUE(diff.changes.empty());
  EXPECT_EQ(diff.same, 7);  // a, a.b, a.b[], a.c, a.c~, a.c~d, e
  EXPECT_FALSE(diff.partial);
  EXPECT_FALSE(diff.ShapeMarks().Before("a", "object").has_value());
}

TEST(CompareResponsesTest, OnlyNewTypesAreTypeChanges) {
  ResponseDiff diff =
      Diff(R"({"n":1,"s":["x",null],"o":null,"k":1})", R"({"n":"1","s":["y"],"o":{},"k":null})");
  ASSERT_EQ(diff.changes.size(), 3u);
  EXPECT_EQ(diff.changes[0], (Change{"n", "type", kNumber, kString, "1", R"("1")", false}));
  EXPECT_EQ(diff.changes[1].path, "o");
  EXPECT_EQ(diff.changes[1].kind, "type");
  EXPECT_EQ(diff.changes[2], (Change{"k", "null", kNumber, kNull, "1", "null", false}));
  EXPECT_EQ(diff.same, 2);  // s and s[]: string or null before, string after

  ShapeMarks marks = diff.ShapeMarks();
  EXPECT_EQ(marks.Before("n", "number"), 0);
  EXPECT_EQ(marks.After("n", "string"), 0);
  EXPECT_EQ(marks.Before("n", "string"), std::nullopt);
  EXPECT_EQ(marks.After("n", "number"), std::nullopt);
  EXPECT_EQ(marks.After("k", "null"), 2);
  EXPECT_EQ(marks.Before("k", "number"), 2);
  EXPECT_EQ(marks.Before("o", "null"), 1);  // the type the after side lost
  EXPECT_EQ(marks.After("o", "object"), 1);
  EXPECT_EQ(marks.Before("n", "integer"), std::nullopt);
  EXPECT_EQ(marks.After("n", ""), std::nullopt);
}

TEST(CompareResponsesTest, ValuesAreComparedOnlyWhenAskedAndSeenOnce) {
  const std::string before = R"({"state":"open","n":5,"b":true,"list":[{"s":"a"},{"s":"b"}]})";
  const std::string after = R"({"state":"closed","n":5,"b":false,"list":[{"s":"c"},{"s":"d"}]})";
  ResponseDiff plain = Diff(before, after);
  EXPECT_TRUE(plain.changes.empty());
  EXPECT_EQ(plain.same, 6);

  ResponseDiff values = Diff(before, after, true);
  ASSERT_EQ(values.changes.size(), 2u);
  EXPECT_EQ(values.changes[0],
            (Change{"state", "value", kString, kString, R"("open")", R"("closed")", false}));
  EXPECT_EQ(values.changes[1].path, "b");
  EXPECT_EQ(values.same, 4);
  // Value changes mark no body line of their own.
  EXPECT_EQ(values.ShapeMarks().Before("state", "string"), std::nullopt);
}

TEST(CompareResponsesTest, ValueChanged) {
  Field one{"a", kString, 1, 0, false, {{"string", R"("x")"}}, kString};
  Field other = one;
  other.examples["string"] = R"("y")";
  EXPECT_TRUE(ValueChanged(one, other));
  EXPECT_FALSE(ValueChanged(one, one));
  Field twice = other;
  twice.count = 2;
  EXPECT_FALSE(ValueChanged(one, twice));
  Field json{"a", kJson, 1, 0, false, {{"json", R"("[1]")"}}, kJson};
  Field json2 = json;
  json2.examples["json"] = R"("[2]")";
  EXPECT_FALSE(ValueChanged(json, json2));
  Field nul{"a", kNull, 1, 0, false, {{"null", "null"}}, Types()};
  EXPECT_FALSE(ValueChanged(nul, nul));
  Field number{"a", kNumber, 1, 0, false, {{"number", "1"}}, kNumber};
  EXPECT_FALSE(ValueChanged(one, number));
}

TEST(CompareResponsesTest, MissingAndAddedMembersMarkEverythingBelowThem) {
  ResponseDiff diff = Diff(R"({"keep":1,"gone":{"x":[1]},"list":[]})",
                           R"({"keep":1,"new":{"y":{"z":2}},"list":[{"q":1}]})");
  // Items of a formerly empty array are not added members; nor is anything below a new object.
  ASSERT_EQ(diff.changes.size(), 2u);
  EXPECT_EQ(diff.changes[0], (Change{"gone", "missing", kObject, Types(), "", "", false}));
  EXPECT_EQ(diff.changes[1], (Change{"new", "added", Types(), kObject, "", "", false}));
  EXPECT_EQ(diff.same, 2);

  ShapeMarks marks = diff.ShapeMarks();
  EXPECT_EQ(marks.Before("gone", "object"), 0);
  EXPECT_EQ(marks.Before("gone.x[]", "number"), 0);
  EXPECT_EQ(marks.After("new.y.z", "number"), 1);
  EXPECT_EQ(marks.After("new", "object"), 1);
  EXPECT_EQ(marks.After("gone", "object"), std::nullopt);
  EXPECT_EQ(marks.Before("new", "object"), std::nullopt);
  EXPECT_EQ(marks.Before("keep", "number"), std::nullopt);
  EXPECT_EQ(marks.After("list[].q", "number"), std::nullopt);
}

TEST(CompareResponsesTest, ChangesInsideEmbeddedJSONMarkTheirCarrier) {
  ResponseDiff diff = Diff(R"({"payload":"{\"id\":1}","p":{}})", R"({"payload":"{\"id\":\"1\"}"})");
  ASSERT_EQ(diff.changes.size(), 2u);
  EXPECT_EQ(diff.changes[0].path, "payload~id");
  EXPECT_EQ(diff.changes[1].kind, "missing");
  ShapeMarks marks = diff.ShapeMarks();
  for (const ShapeMarks::Table* side : {&marks.before(), &marks.after()}) {
    auto it = side->find("payload");
    ASSERT_NE(it, side->end());
    EXPECT_TRUE(it->second.carrier);
    EXPECT_EQ(it->second.types, kString | kJson);
  }
  EXPECT_EQ(marks.Before("payload", "string"), 0);
  EXPECT_EQ(marks.After("payload", "json"), 0);
  EXPECT_EQ(marks.Before("payload~id", "number"), 0);
  EXPECT_EQ(marks.After("payload~id", "string"), 0);
  // Carrier marks apply to the exact path only.
  EXPECT_EQ(marks.After("payload.x", "string"), std::nullopt);
  EXPECT_EQ(marks.After("payload~", "object"), std::nullopt);

  // An added member inside embedded JSON marks the carrier on the after side only.
  ResponseDiff added = Diff(R"({"m":"{}"})", R"({"m":"{\"a\":1}"})");
  ASSERT_EQ(added.changes.size(), 1u);
  EXPECT_EQ(added.changes[0].path, "m~a");
  ShapeMarks added_marks = added.ShapeMarks();
  EXPECT_EQ(added_marks.After("m", "string"), 0);
  EXPECT_EQ(added_marks.Before("m", "string"), std::nullopt);
}

TEST(CompareResponsesTest, PartialShapesReportNoAbsences) {
  Shape before = ShapeOf(R"({"a":1,"b":2})");
  Shape after = ShapeOf(R"({"a":"x","c":3})");
  after.partial.body = true;
  ResponseDiff cut_after = CompareResponses(before, false, after);
  ASSERT_EQ(cut_after.changes.size(), 2u);  // the type change and the added member
  EXPECT_EQ(cut_after.changes[0].kind, "type");
  EXPECT_EQ(cut_after.changes[1].kind, "added");
  EXPECT_TRUE(cut_after.partial);

  after.partial = {};
  before.partial.paths = true;
  ResponseDiff cut_before = CompareResponses(before, false, after);
  ASSERT_EQ(cut_before.changes.size(), 2u);  // the type change and the missing member
  EXPECT_EQ(cut_before.changes[1].kind, "missing");
  EXPECT_TRUE(cut_before.partial);
}

TEST(CompareTest, ChangeJSONForm) {
  Change c{"a.b", "type", kNumber, kNumber | kString, "1", R"("x")", true};
  EXPECT_EQ(base::json::Marshal(c).value(),
            R"({"path":"a.b","kind":"type","was":["number"],"now":["string","number"],)"
            R"("wasExample":"1","nowExample":"\"x\"","optional":true})");
  Change missing{"a", "missing", kObject, Types(), "", "", false};
  EXPECT_EQ(base::json::Marshal(missing).value(),
            R"({"path":"a","kind":"missing","was":["object"],"now":[]})");
}

}  // namespace
}  // namespace dravo::contract
