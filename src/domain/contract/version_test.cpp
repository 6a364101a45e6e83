#include "domain/contract/version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/contract/contract.h"
#include "domain/contract/test_support.h"

namespace dravo::contract {
namespace {

using testing::FieldOf;
using testing::ShapeOf;

std::vector<std::string> PathsOf(const Shape& shape) {
  std::vector<std::string> out;
  for (const Field& f : shape.fields) out.push_back(f.path + " " + f.types.String());
  return out;
}

// A contract stored under model version 0, which typed embedded JSON as plain strings.
Contract OldContract(std::string_view example) {
  Contract c;
  c.version = 0;
  c.responses = 3;
  c.formed_at = base::FromUnixMillis(3000);
  c.fields = {
      BaselineField{"", kObject, true, 3, "x1", "x3", "A", {{kObject, 3, "x3", "A", {}, ""}}},
      BaselineField{"meta",
                    kString,
                    true,
                    3,
                    "x1",
                    "x3",
                    "A",
                    {{kString, 3, "x3", "A", {}, std::string(example)}}},
  };
  return c;
}

TEST(ModelVersionTest, EmbeddedExampleAndUpgradedTypes) {
  struct Case {
    std::string example;
    bool embedded;
  };
  for (const Case& c : std::vector<Case>{{R"(" {\"a\":1")", true},
                                         {R"("\n[")", true},
                                         {R"("x{")", false},
                                         {R"("")", false},
                                         {R"("   ")", false},
                                         {"{}", false},  // not a string literal
                                         {"42", false}}) {
    EXPECT_EQ(EmbeddedExample(c.example), c.embedded) << c.example;
  }
  const std::string json_text = R"("{\"a\":1}")";
  EXPECT_EQ(UpgradedTypes(kNumber, json_text, kJson), kNumber);
  EXPECT_EQ(UpgradedTypes(kString, json_text, Types()), kJson);
  EXPECT_EQ(UpgradedTypes(kString | kNull, json_text, kString), kString | kNull | kJson);
  EXPECT_EQ(UpgradedTypes(kString, R"("plain")", kJson), kString | kJson);
  EXPECT_EQ(UpgradedTypes(kString, R"("plain")", kString), kString);
}

TEST(ModelVersionTest, UpgradeTypesStoredJSONTextAsJSON) {
  const std::string example = R"("{\"page\":2}")";
  Contract c = OldContract(example);
  c.Upgrade(ShapeOf(R"({"meta":"{\"page\":3}"})"));
  EXPECT_EQ(c.version, 1);
  EXPECT_EQ(FieldOf(c, "meta")->types, kJson);

  c = OldContract(example);
  c.Upgrade(ShapeOf(R"({"meta":"plain"})"));
  EXPECT_EQ(FieldOf(c, "meta")->types, kString | kJson);

  Contract empty;
  empty.version = 0;
  empty.Upgrade(ShapeOf("{}"));
  EXPECT_EQ(empty, Contract());
}

TEST(ModelVersionTest, RefreshLearnsTheEmbeddedPathsOfTheLatestResponse) {
  Contract current = OldContract(R"("{\"page\":2}")");
  current.version = 1;
  Contract before = current;
  EXPECT_FALSE(current.Refresh(Response{"x9", {}, "A", ShapeOf(R"({"meta":"{\"page\":2}"})")}));
  EXPECT_EQ(current, before);

  Contract c = OldContract(R"("{\"page\":2}")");
  Response r{"x9", base::FromUnixMillis(9000), "B",
             ShapeOf(R"({"meta":"{\"page\":2,\"next\":{\"at\":\"x\"}}"})")};
  ASSERT_TRUE(c.Refresh(r));
  EXPECT_EQ(c.version, 1);
  EXPECT_EQ(c.responses, 3);
  EXPECT_TRUE(c.events.empty());
  std::vector<std::string> paths;
  for (const BaselineField& f : c.fields) paths.push_back(f.path + " " + f.types.String());
  EXPECT_EQ(paths,
            (std::vector<std::string>{" object", "meta json", "meta~ object", "meta~page number",
                                      "meta~next object", "meta~next.at string"}));
  const BaselineField* page = FieldOf(c, "meta~page");
  EXPECT_TRUE(page->required);
  EXPECT_EQ(page->seen, 1);
  EXPECT_EQ(page->first_exchange, "x9");
  EXPECT_EQ(page->observed,
            (std::vector<TypeSeen>{{kNumber, 1, "x9", "B", base::FromUnixMillis(9000), "2"}}));
  // The carrier keeps its count and gains one json sighting.
  const BaselineField* meta = FieldOf(c, "meta");
  EXPECT_EQ(meta->seen, 3);
  ASSERT_EQ(meta->observed.size(), 2u);
  EXPECT_EQ(meta->observed[1].type, kJson);
  EXPECT_EQ(meta->observed[1].seen, 1);
  EXPECT_EQ(meta->observed[1].last_exchange, "x9");
  EXPECT_EQ(FieldOf(c, "")->seen, 3);
}

TEST(ModelVersionTest, ObserveAdoptsEmbeddedPathsWithoutDrifts) {
  Contract c;
  for (int n = 1; n <= 3; ++n) {
    c.Observe(Response{"x", base::FromUnixMillis(n), "A", ShapeOf(R"({"m":"{\"a\":1}"})")});
  }
  // The inner object grows a member, and a nested string turns into embedded JSON: the inner
  // text is new under a json carrier only for the first; the second is an added path.
  Shape next = ShapeOf(R"({"m":"{\"a\":1,\"b\":\"[1]\"}"})");
  std::vector<Change> changes = c.Deviations(next);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].path, "m~b");
  EXPECT_EQ(changes[0].kind, kChangeAdded);

  // A contract that knows the carrier as json but lacks its content adopts it at once.
  Contract partial;
  partial.responses = 3;
  partial.formed_at = base::FromUnixMillis(3);
  partial.fields = {BaselineField{"", kObject, true, 3, "x", "x", "A", {}},
                    BaselineField{"m", kJson, true, 3, "x", "x", "A", {}}};
  EXPECT_TRUE(partial.Deviations(next).empty());
  EXPECT_EQ(partial.fields.size(), 2u);  // Deviations leaves the contract as it was
  EXPECT_EQ(partial.Observe(Response{"y", {}, "A", next}).total, 0);
  std::vector<std::string> paths;
  for (const BaselineField& f : partial.fields) paths.push_back(f.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"", "m", "m~", "m~a", "m~b", "m~b~", "m~b~[]"}));
  EXPECT_EQ(FieldOf(partial, "m~a")->first_exchange, "y");
}

TEST(ModelVersionTest, UnknownEmbeddedRootsAndAdoptShape) {
  Shape response = ShapeOf(R"({"m":"{\"n\":\"[1]\"}","s":"{}"})");
  Shape baseline = ShapeOf(R"({"m":"{}","s":"x"})");
  // m~n~ lies within m~ and is not collected again; s is no json carrier in the baseline.
  Known known = [&](std::string_view path) -> std::optional<Types> {
    auto [f, found] = baseline.Field(path);
    if (!found) return std::nullopt;
    return f.types;
  };
  baseline.fields.erase(baseline.fields.begin() + 2);  // drop m~
  EXPECT_EQ(UnknownEmbedded(response, known), (std::vector<std::string>{"m~"}));

  auto [adopted, found] = AdoptShape(baseline, response);
  EXPECT_TRUE(found);
  EXPECT_EQ(PathsOf(adopted),
            (std::vector<std::string>{" object", "m json", "s string", "m~ object", "m~n json",
                                      "m~n~ array", "m~n~[] number"}));
  EXPECT_EQ(adopted.Field("m~n").first.first, Types());

  auto [same, again] = AdoptShape(adopted, response);
  EXPECT_FALSE(again);
  EXPECT_EQ(same, adopted);
}

TEST(ModelVersionTest, UpgradeBaselineOfAReference) {
  // Version 0 kept the example of a string holding JSON under "string".
  Shape old = ShapeOf(R"({"m":"x","p":"plain"})");
  old.fields[1].examples = {{"string", R"("{\"a\":1}")"}};
  Shape up = UpgradeBaseline(old, ShapeOf(R"({"m":"x","p":"[]"})"));
  EXPECT_EQ(PathsOf(up),
            (std::vector<std::string>{" object", "m string | json", "p string | json"}));
  EXPECT_EQ(PathsOf(UpgradeBaseline(old, ShapeOf("{}"))),
            (std::vector<std::string>{" object", "m json", "p string"}));
}

TEST(ModelVersionTest, PlainAndComparableShapes) {
  Shape shape = ShapeOf(R"({"a":"{\"x\":1}","b":["s","[]"]})");
  shape.partial.depth = true;
  Shape plain = shape.Plain();
  EXPECT_EQ(PathsOf(plain),
            (std::vector<std::string>{" object", "a string", "b array", "b[] string"}));
  EXPECT_TRUE(plain.partial.depth);

  Shape other = ShapeOf(R"({"a":"{}"})");
  auto [x, y] = ComparableShapes(shape, 1, other, 1);
  EXPECT_EQ(x, shape);
  EXPECT_EQ(y, other);
  auto [p, q] = ComparableShapes(shape, 0, other, 1);
  EXPECT_EQ(p, plain);
  EXPECT_EQ(q, other.Plain());
}

}  // namespace
}  // namespace dravo::contract
