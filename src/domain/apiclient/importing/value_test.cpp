/*
 * Pins down the text forms of scalars, the order and lookup of object keys, the answers of absent
 * references and the exact JSON output. Objects are built with Set, and the reading tests then
 * move them into an ObjectRef.
 */
#include "domain/apiclient/importing/value.h"

#include <gtest/gtest.h>

#include <limits>

namespace dravo::importing {
namespace {

TEST(FormatFloatTest, Layout) {
  struct Case {
    double in;
    const char* want;
  };
  // Neighbours mark each switch of layout: 1e14 and 1e15 for plain integers, 123456.5 and
  // 1234567.5 for exponents 5 and 6, 0.0001 and 0.00001 for -4 and -5. The last rows are the
  // largest and the smallest positive double.
  const Case cases[] = {
      {3.0, "3"},
      {-12.0, "-12"},
      {-0.0, "0"},
      {1e14, "100000000000000"},
      {1e15, "1e+15"},
      {0.5, "0.5"},
      {123456.5, "123456.5"},
      {1234567.5, "1.2345675e+06"},
      {0.00001, "1e-05"},
      {0.0001, "0.0001"},
      {0.000123, "0.000123"},
      {1.5e21, "1.5e+21"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {-2.5e-300, "-2.5e-300"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.in), c.want) << c.want;
}

TEST(ScalarTest, Kinds) {
  EXPECT_EQ(Scalar(Value(true)), "true");
  EXPECT_EQ(Scalar(Value(std::int64_t{-42})), "-42");
  EXPECT_EQ(Scalar(Value(2.5)), "2.5");
  // The const char* constructor is what makes this a text: without it the pointer would convert to
  // bool.
  EXPECT_EQ(Scalar(Value("x")), "x");
  EXPECT_EQ(Scalar(Value()), std::nullopt);
  EXPECT_EQ(Scalar(Value(List{})), std::nullopt);
  EXPECT_EQ(Scalar(Value(Object{})), std::nullopt);
}

TEST(ObjectTest, RepeatedKeyKeepsFirstPositionAndLastValue) {
  Object o;
  o.Set("b", 1);
  o.Set("a", 2);
  o.Set("b", 3);
  EXPECT_EQ(o.Keys(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(*o.Get("b").AsInt(), 3);
}

TEST(ObjectTest, LargeObjectsFindEveryKey) {
  Object o;
  // On the way to 5000 keys the table grows from 32 to 16384 slots, so every rehash is exercised.
  for (int i = 0; i < 5000; ++i) o.Set("k" + std::to_string(i), i);
  // Every seventh key is set again, through the hash index, with its sign turned; the count must
  // stay 5000 because nothing is appended.
  for (int i = 0; i < 5000; i += 7) o.Set("k" + std::to_string(i), -i);
  ASSERT_EQ(o.Len(), 5000u);
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(*o.Get("k" + std::to_string(i)).AsInt(), i % 7 == 0 ? -i : i) << i;
  }
  EXPECT_FALSE(o.Has("k5000"));
  EXPECT_EQ(o.All()[4999].key, "k4999");
}

TEST(ObjectTest, ReadsOfAbsentObjects) {
  ObjectRef absent;
  EXPECT_EQ(absent.Len(), 0u);
  EXPECT_TRUE(absent.Keys().empty());
  EXPECT_TRUE(absent.All().empty());
  EXPECT_FALSE(absent.Has("a"));
  EXPECT_TRUE(absent.Get("a").IsNull());
  EXPECT_FALSE(absent.ObjectAt("a"));
  EXPECT_TRUE(absent.Array("a").empty());
  EXPECT_EQ(absent.Text("a"), "");
  EXPECT_FALSE(absent.Flag("a"));
  EXPECT_EQ(absent.MarshalJSON().value(), "null");
}

TEST(ObjectTest, TypedReads) {
  Object inner;
  inner.Set("x", 1);
  Object o;
  o.Set("null", Value());
  o.Set("flag", true);
  o.Set("text", "t");
  o.Set("num", 1.5);
  o.Set("list", List{Value(1), Value("a")});
  o.Set("obj", Value(std::move(inner)));
  ObjectRef ref(std::move(o));
  // A key stored with none is present, although Get reads it like a missing one.
  EXPECT_TRUE(ref.Has("null"));
  EXPECT_TRUE(ref.Flag("flag"));
  EXPECT_FALSE(ref.Flag("text"));
  EXPECT_EQ(ref.Text("num"), "1.5");
  EXPECT_EQ(ref.Text("list"), "");
  EXPECT_EQ(ref.Array("list").size(), 2u);
  EXPECT_TRUE(ref.Array("obj").empty());
  EXPECT_EQ(ref.ObjectAt("obj").Text("x"), "1");
  EXPECT_FALSE(ref.ObjectAt("list"));
}

TEST(MarshalTest, PlainJSONKeepsOrderAndLeavesMarkupUnescaped) {
  Object inner;
  inner.Set("z", 1);
  inner.Set("a", List{Value(1.0), Value(0.5), Value(1e21), Value(1e-7)});
  Object o;
  o.Set("html", "<a&b>");
  o.Set("inner", Value(std::move(inner)));
  o.Set("none", Value());
  ObjectRef ref(std::move(o));
  EXPECT_EQ(ref.MarshalJSON().value(),
            R"({"html":"<a&b>","inner":{"z":1,"a":[1,0.5,1e+21,1e-7]},"none":null})");
  // The two calls reach the writer by different code, the object branch of Write and
  // Object::MarshalJSON, and must agree.
  EXPECT_EQ(MarshalPlain(Value(ref)).value(), ref.MarshalJSON().value());
  EXPECT_EQ(MarshalIndented(Value(ref)).value(),
            "{\n  \"html\": \"<a&b>\",\n  \"inner\": {\n    \"z\": 1,\n    \"a\": [\n      1,\n"
            "      0.5,\n      1e+21,\n      1e-7\n    ]\n  },\n  \"none\": null\n}");
  // JSON has no infinity, so this fails, while Scalar would give +Inf.
  EXPECT_FALSE(MarshalPlain(Value(std::numeric_limits<double>::infinity())).has_value());
}

}  // namespace
}  // namespace dravo::importing
