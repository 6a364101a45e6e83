/*
 * Checks the path functions against tables of literal paths and against fieldpath::Member.
 * Splitting and joining are also tested as inverses, by building children from several parents and
 * splitting them again. Escaped separators run through most of the cases, since there the text
 * looks like a step but must be read as part of a name.
 */
#include "domain/contract/path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/fieldpath/path.h"

namespace dravo::contract {
namespace {

TEST(PathTest, SplitNameAndDepth) {
  struct Case {
    std::string path;
    std::string parent;
    Relation relation;
    std::string name;
    int depth;
  };
  for (const Case& c : std::vector<Case>{
           {"", "", Relation::kRoot, "", 0},
           {"a", "", Relation::kMember, "a", 1},
           {"[]", "", Relation::kItem, "[]", 1},
           {"{key}", "", Relation::kKey, "{key}", 1},
           {"~", "", Relation::kEmbedded, "~", 1},
           {"a.b", "a", Relation::kMember, "b", 2},
           {"a[]", "a", Relation::kItem, "[]", 2},
           {"a~", "a", Relation::kEmbedded, "~", 2},
           {"a~b", "a~", Relation::kMember, "b", 3},
           {"a~[]", "a~", Relation::kItem, "[]", 3},
           {"users.{key}.name", "users.{key}", Relation::kMember, "name", 3},
           {"users.{key}", "users", Relation::kKey, "{key}", 2},
           {"data.items[].id", "data.items[]", Relation::kMember, "id", 4},
           {R"(a\.b)", "", Relation::kMember, "a.b", 1},
           {R"(x.\{key\})", "x", Relation::kMember, "{key}", 2},
           {R"(x.\[\])", "x", Relation::kMember, "[]", 2},
           {R"(x\~.y)", R"(x\~)", Relation::kMember, "y", 2},
           {R"(a."")", "a", Relation::kMember, R"("")", 2},
           {R"(a\\~b)", R"(a\\~)", Relation::kMember, "b", 3},
           {R"(a.b\)", "a", Relation::kMember, R"(b\)", 2},
       }) {
    // Names the row in a failure, as all rows share the expectations below.
    SCOPED_TRACE(c.path);
    SplitResult split = SplitPath(c.path);
    EXPECT_EQ(split.parent, c.parent);
    EXPECT_EQ(split.relation, c.relation);
    EXPECT_EQ(Name(c.path), c.name);
    // In a\\~b the first backslash escapes the second, so the tilde is real and the depth is 3;
    // a\.b holds no separator and has depth 1.
    EXPECT_EQ(Depth(c.path), c.depth);
  }
}

TEST(PathTest, ChildPathsJoinAndEscape) {
  EXPECT_EQ(ChildPath("", Relation::kMember, "a"), "a");
  EXPECT_EQ(ChildPath("a", Relation::kMember, "b.c"), R"(a.b\.c)");
  EXPECT_EQ(ChildPath("a~", Relation::kMember, "b"), "a~b");
  EXPECT_EQ(ChildPath("a", Relation::kMember, ""), R"(a."")");
  // A key spelled like the placeholder must stay distinct from the key step of the next line.
  EXPECT_EQ(ChildPath("a", Relation::kMember, "{key}"), R"(a.\{key\})");
  EXPECT_EQ(ChildPath("a", Relation::kKey, "ignored"), "a.{key}");
  EXPECT_EQ(ChildPath("", Relation::kKey, ""), "{key}");
  EXPECT_EQ(ChildPath("a~", Relation::kKey, ""), "a~{key}");
  EXPECT_EQ(ChildPath("a", Relation::kItem, ""), "a[]");
  EXPECT_EQ(ChildPath("a", Relation::kEmbedded, ""), "a~");
  EXPECT_EQ(ChildPath("a", Relation::kRoot, "b"), "");
  // Members are escaped exactly as field paths escape them, whatever byte a key holds.
  for (int c = 1; c < 256; ++c) {
    // The byte is tried alone and inside a name, because some keys, such as "$", are special only
    // as the whole key.
    for (std::string key :
         {std::string(1, static_cast<char>(c)), "k" + std::string(1, static_cast<char>(c)) + "y"}) {
      // The three parents cover the root, a dotted join and a join after a tilde.
      for (std::string parent : {"", "a", "a~"}) {
        EXPECT_EQ(ChildPath(parent, Relation::kMember, key), fieldpath::Member(parent, key)) << c;
      }
    }
  }
  // Each child path splits back to its parent.
  for (Relation rel : {Relation::kMember, Relation::kKey, Relation::kItem, Relation::kEmbedded}) {
    for (std::string parent : {"", "a", "a~", R"(a\~)", "a[]"}) {
      // The key contains two separators, which must come out escaped or the split would stop
      // inside the name. Relations other than member ignore it.
      std::string child = ChildPath(parent, rel, "k~.y");
      EXPECT_EQ(SplitPath(child).parent, parent) << child;
      EXPECT_EQ(SplitPath(child).relation, rel) << child;
    }
  }
}

TEST(PathTest, UnescapeKey) {
  EXPECT_EQ(UnescapeKey("plain"), "plain");
  // Two backslashes give one: the first is dropped and the second is taken literally.
  EXPECT_EQ(UnescapeKey(R"(a\.b\~c\\d)"), R"(a.b~c\d)");
  EXPECT_EQ(UnescapeKey(R"(end\)"), R"(end\)");
}

TEST(PathTest, Within) {
  struct Case {
    std::string path, prefix;
    bool within;
  };
  for (const Case& c : std::vector<Case>{
           {"a.b", "a", true},
           {"a~b", "a~", true},
           {"a~", "a", true},
           {"a[]", "a", true},
           {"a[].b", "a[]", true},
           {"ab", "a", false},
           {"a", "a", false},
           {"a", "a.b", false},
           {"b.a", "a", false},
           {"a", "", true},
           {"[]", "", true},
           {"", "", false},
           {R"(a\~b)", R"(a\~)", false},
       }) {
    // The row with ab and a shows that a shared text prefix isn't enough; a separator has to
    // follow.
    EXPECT_EQ(Within(c.path, c.prefix), c.within) << c.path << " in " << c.prefix;
  }
}

TEST(PathTest, MarkedPathsIncludeTheirCarriers) {
  // The escaped tilde in the last path carries nothing, so "e" stays unmarked.
  auto marked = MarkedPaths({"a~b~c", "x.y", R"(e\~f)"});
  for (std::string_view yes : {"a~b~c", "a", "a~b", "x.y", R"(e\~f)"}) EXPECT_TRUE(marked(yes));
  // Marking is exact: neither the embedded value a~ nor a path below a listed one counts.
  for (std::string_view no : {"a~", "a~b~", "x", "", "e", "a~b~c.d"}) EXPECT_FALSE(marked(no));
  EXPECT_EQ(Carriers(R"(m~[].n\~o~p)"), (std::vector<std::string>{"m", R"(m~[].n\~o)"}));
}

}  // namespace
}  // namespace dravo::contract
