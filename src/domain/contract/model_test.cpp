#include "domain/contract/model.h"

#include <gtest/gtest.h>

#include <tuple>

#include "domain/contract/test_support.h"

namespace dravo::contract {
namespace {

using testing::ShapeOf;

// (path, depth, members, items) of each row.
std::vector<std::tuple<std::string, int, int, int>> Outline(const std::vector<ModelField>& rows) {
  std::vector<std::tuple<std::string, int, int, int>> out;
  for (const auto& r : rows) {
    out.emplace_back(r.path, r.depth, static_cast<int>(r.members), static_cast<int>(r.items));
  }
  return out;
}

Drift Missing(std::string path, Types was, std::string example) {
  Drift d;
  d.path = std::move(path);
  d.kind = std::string(kChangeMissing);
  d.was = was;
  d.was_example = std::move(example);
  return d;
}

TEST(ContractModelTest, RowsFollowTheBodyDepthFirst) {
  const Shape shape =
      ShapeOf(R"({"data":{"items":[{"id":7,"tags":["a"]},{"id":8,"note":null}],"users":{"1042":)"
              R"({"name":"x"}}},"meta":"{\"page\":2}"})");
  const auto rows = Model(Contract{}, shape, {});
  using R = std::tuple<std::string, int, int, int>;
  EXPECT_EQ(Outline(rows), (std::vector<R>{{"data", 0, 2, 0},
                                           {"data.items", 1, 0, 2},
                                           {"data.items[]", 2, 3, 0},
                                           {"data.items[].id", 3, 0, 0},
                                           {"data.items[].tags", 3, 0, 1},
                                           {"data.items[].tags[]", 4, 0, 0},
                                           {"data.items[].note", 3, 0, 0},
                                           {"data.users", 1, 1, 0},
                                           {"data.users.{key}", 2, 1, 0},
                                           {"data.users.{key}.name", 3, 0, 0},
                                           {"meta", 0, 1, 0},
                                           {"meta~", 1, 1, 0},
                                           {"meta~page", 2, 0, 0}}));
  for (const auto& r : rows) {
    EXPECT_TRUE(r.present) << r.path;
    EXPECT_EQ(r.seen, 0) << r.path;
  }
  EXPECT_TRUE(rows[4].optional);  // tags is in one item of two
  EXPECT_EQ(rows[3].example, "7");
  EXPECT_EQ(rows[3].name, "id");
}

TEST(ContractModelTest, MissingFieldsGetRowsUnderTheirParentOrAtTheTop) {
  const Shape shape = ShapeOf(R"({"a":{"x":1},"z":true})");
  const std::vector<Drift> drifts = {Missing("a.b", kString, "\"hi\""),
                                     Missing("gone.deep", kNumber, "3")};
  const auto rows = Model(Contract{}, shape, drifts);
  using R = std::tuple<std::string, int, int, int>;
  EXPECT_EQ(Outline(rows), (std::vector<R>{{"a", 0, 2, 0},
                                           {"a.x", 1, 0, 0},
                                           {"a.b", 1, 0, 0},
                                           {"z", 0, 0, 0},
                                           {"gone.deep", 1, 0, 0}}));
  EXPECT_FALSE(rows[2].present);
  EXPECT_EQ(rows[2].types, kString);
  EXPECT_EQ(rows[2].example, "\"hi\"");
  ASSERT_TRUE(rows[2].drift.has_value());
  EXPECT_EQ(rows[2].drift->path, "a.b");
}

TEST(ContractModelTest, BaselineDecidesOptionalityAndSeen) {
  Contract c;
  c.fields.resize(2);
  c.fields[0].types = kNumber;
  c.fields[0].required = true;
  c.fields[0].seen = 9;
  // Seen but not accepted: not part of the baseline.
  c.fields[1].required = true;
  c.fields[1].seen = 4;
  Shape shape = ShapeOf(R"([{"a":1,"b":2,"c":3},{"c":4}])");
  // A top-level array: the first row is the item.
  Drift typed;
  typed.path = "[].a";
  typed.kind = std::string(kChangeType);
  typed.was = kString;
  typed.now = kNumber;
  c.fields[0].path = "[].a";
  c.fields[1].path = "[].b";
  const auto rows = Model(c, shape, std::vector<Drift>{typed});
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].path, "[]");
  EXPECT_EQ(rows[0].depth, 0);
  EXPECT_FALSE(rows[1].optional);  // optional in the body, required in the baseline
  EXPECT_EQ(rows[1].seen, 9);
  EXPECT_EQ(rows[1].types, kNumber);  // a drift keeps the body's types
  ASSERT_TRUE(rows[1].drift.has_value());
  EXPECT_TRUE(rows[2].optional);  // unknown to the baseline: the body's optionality
  EXPECT_EQ(rows[2].seen, 0);
}

}  // namespace
}  // namespace dravo::contract
