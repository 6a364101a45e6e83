/*
 * Fixes the path notation through tables of texts, steps and printed forms. Accepted texts go
 * through Parse, then String, then Parse again, which must give the same steps; refused texts must
 * all end in the one error. The last two tests cover the functions that build generalised field
 * texts, above all where a dot belongs and which keys turn into {key}.
 */
#include "domain/fieldpath/path.h"

#include <gtest/gtest.h>

namespace dravo::fieldpath {
namespace {

Step M(std::string key) { return Step::Named(std::move(key)); }
Step I(std::int64_t index) { return Step::At(index); }
Step E() { return Step::Enter(); }

TEST(ParseTest, ReadsSteps) {
  struct Case {
    std::string text;
    Path want;
    std::string printed;
  };
  // The printed form can differ from the text read: a leading "$" and outer blanks vanish, a[01]
  // becomes a[1], and a] gains a backslash.
  const Case cases[] = {
      {"$.data.items[0].status",
       {M("data"), M("items"), I(0), M("status")},
       "data.items[0].status"},
      {".data.items[0].status", {M("data"), M("items"), I(0), M("status")}, "data.items[0].status"},
      {"  data.items[0].status\n",
       {M("data"), M("items"), I(0), M("status")},
       "data.items[0].status"},
      {"", {}, ""},
      {"$", {}, ""},
      {"$.", {}, ""},
      {"[2][0]", {I(2), I(0)}, "[2][0]"},
      {"$[1]", {I(1)}, "[1]"},
      {"~", {E()}, "~"},
      {"payload~user.id", {M("payload"), E(), M("user"), M("id")}, "payload~user.id"},
      {"a~~[3]~", {M("a"), E(), E(), I(3), E()}, "a~~[3]~"},
      {"a[01]", {M("a"), I(1)}, "a[1]"},
      {"a]", {M("a]")}, "a\\]"},
      {"a\\.b", {M("a.b")}, "a\\.b"},
      {"x.\"\"", {M("x"), M("")}, "x.\"\""},
      {"\"\"", {M("")}, "\"\""},
      {"\\\"\\\"", {M("\"\"")}, "\\\"\\\""},
      {"a\\~b\\[c\\\\", {M("a~b[c\\")}, "a\\~b\\[c\\\\"},
      {"{key}.x", {M("{key}"), M("x")}, "\\{key\\}.x"},
      // A key that begins with "$" is a member, not the root marker.
      {"$ref", {M("$ref")}, "$ref"},
      {"$.$ref", {M("$ref")}, "$ref"},
      {"\\$.a", {M("$"), M("a")}, "\\$.a"},
      {"a.$", {M("a"), M("$")}, "a.\\$"},
      {"сумма.значение", {M("сумма"), M("значение")}, "сумма.значение"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto path = Parse(c.text);
    ASSERT_TRUE(path.has_value()) << path.error().Message();
    EXPECT_EQ(*path, c.want);
    EXPECT_EQ(String(*path), c.printed);
    // The printed form reads back to the same steps.
    EXPECT_EQ(Parse(String(*path)), *path);
  }
}

TEST(ParseTest, RefusesBadSyntaxWithTheOneFixedError) {
  // Trimming touches only the ends of the whole text, so the blanks inside "a[ 1]" and "a[1 ]" are
  // still refused. The last index has digits only and fails because it exceeds 64 bits.
  const char* bad[] = {
      "a~.b", "a.",    "a..b", "a[-1]", "a[+1]", "a[ 1]", "a[1 ]",  "a[]",
      "a[1",  "a[1]b", "a\\",  "..a",   "$..a",  "a[x]",  "a[1.5]", "a[99999999999999999999]"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    auto path = Parse(text);
    ASSERT_FALSE(path.has_value());
    EXPECT_TRUE(path.error().Is(kInvalid));
    EXPECT_EQ(path.error().Message(), "a field path looks like data.items[0].status");
  }
}

TEST(ParseTest, PrintsKeysThatNeedEscapes) {
  // Starts from steps, so the keys hold special characters as they are. The "~" of the key c~ is
  // printed with a backslash and the embedded step after it without; [x] then follows with no dot,
  // its brackets escaped, unlike those of the item 7.
  Path path = {M("a.b"), M(""), M("c~"), E(), M("[x]"), I(7)};
  EXPECT_EQ(String(path), "a\\.b.\"\".c\\~~\\[x\\][7]");
  EXPECT_EQ(Parse(String(path)), path);
  EXPECT_TRUE(CrossesEmbedded(path));
  EXPECT_FALSE(CrossesEmbedded({M("a"), I(0)}));
}

TEST(FieldTextTest, JoinsSteps) {
  EXPECT_EQ(Member("", "id"), "id");
  EXPECT_EQ(Member("payload~", "id"), "payload~id");
  EXPECT_EQ(Member("a\\~", "id"), "a\\~.id");     // escaped tilde: a member name
  EXPECT_EQ(Member("a\\\\~", "id"), "a\\\\~id");  // escaped backslash, then a real tilde
  // The path argument is taken as already written, so its brackets stay bare; only the name is
  // escaped.
  EXPECT_EQ(Member("items[]", "a.b"), "items[].a\\.b");
  EXPECT_EQ(Member("x", ""), "x.\"\"");
  EXPECT_EQ(Item("items"), "items[]");
  EXPECT_EQ(Item(""), "[]");
  EXPECT_EQ(Embedded("payload"), "payload~");
}

TEST(FieldTextTest, ChildGeneralisesIdentifierLikeKeys) {
  struct Case {
    std::string key;
    std::string want;
  };
  // A digit alone does not make an identifier: v2 keeps its name while 42 and the UUID become
  // {key}. The other two keys go through Member and are escaped there.
  const Case cases[] = {
      {"42", "users.{key}"},
      {"v2", "users.v2"},
      {"123e4567-e89b-12d3-a456-426614174000", "users.{key}"},
      {"a.b", "users.a\\.b"},
      {"", "users.\"\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Child("users", c.key), c.want) << c.key;
  }
  // The placeholder follows the dot rule of any other step: no dot at the root or after a bare
  // "~".
  EXPECT_EQ(Child("", "42"), "{key}");
  EXPECT_EQ(Child("payload~", "42"), "payload~{key}");
}

}  // namespace
}  // namespace dravo::fieldpath
