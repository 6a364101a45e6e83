/*
 * Checks the comparison of bodies, headers, line lists, origins and shape links through their
 * public functions. Body tests mostly call Compare, which unwraps the result, and then Rows and
 * Shown, which flatten hunks into strings such as "changed ab[cd]ef|ab[XY]ef", so one equality
 * covers row order, pairing and marked parts. Limits are probed with generated input just inside
 * and just beyond them. The line diff is also measured against an independent longest common
 * subsequence, on random input from a fixed seed so that a failure repeats.
 */
#include "domain/diff/diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <stop_token>
#include <string>
#include <vector>

namespace dravo::diff {
namespace {

// A failed comparison is recorded and an empty Text returned. ASSERT_TRUE would not compile here,
// because it needs a function returning void.
Text Compare(std::string_view a, std::string_view b, bool binary_a = false, bool binary_b = false) {
  auto text = CompareText(base::Context::Background(), a, binary_a, b, binary_b);
  EXPECT_TRUE(text.has_value());
  return text ? *text : Text{};
}

// A cell as text, changed parts in brackets.
std::string Shown(const std::optional<Cell>& cell) {
  // The dash tells a side without a line from a side whose line is empty, which prints as nothing.
  if (!cell) return "-";
  std::string out;
  for (const Part& part : cell->parts) out += part.changed ? "[" + part.text + "]" : part.text;
  return out;
}

// Every shown row as "<kind> <A>|<B>".
std::vector<std::string> Rows(const Text& text) {
  std::vector<std::string> rows;
  // Hunks run together without a separator, so lines skipped between them leave no trace here;
  // tests of gaps read skipped and trailing instead.
  for (const Hunk& hunk : text.hunks) {
    for (const Row& row : hunk.rows) {
      rows.push_back(std::string(RowKindName(row.kind)) + " " + Shown(row.a) + "|" + Shown(row.b));
    }
  }
  return rows;
}

std::string NumberedLines(int count, int changed_at = -1) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += i == changed_at ? "changed " : "line ";
    out += std::to_string(i) + "\n";
  }
  return out;
}

TEST(CompareText, ModesAndSameness) {
  struct Case {
    std::string name;
    std::string a;
    std::string b;
    bool binary_a;
    bool binary_b;
    Mode mode;
    bool same;
  };
  // One binary flag, on either side, is enough for kBinary. Numbers compare by their literal text,
  // so 1 and 1.0 differ. Only an object or array root counts as JSON, and one side that is not
  // JSON puts the whole comparison into kText. Text ignores blanks at line ends and empty lines at
  // the end, but not leading blanks.
  const std::vector<Case> cases = {
      {"both empty", "", "", false, false, Mode::kEmpty, true},
      {"only blank lines", "\n\r\n  \n", "", false, false, Mode::kEmpty, true},
      {"binary equal", "\x01\x02", "\x01\x02", true, false, Mode::kBinary, true},
      {"binary differs", "\x01\x02", "\x01\x03", false, true, Mode::kBinary, false},
      {"key order", R"({"a":1,"b":2})", R"({"b":2,"a":1})", false, false, Mode::kJson, true},
      {"spacing", R"({"a":1,"b":2})", "{ \"a\" : 1,\n  \"b\":2 }\n", false, false, Mode::kJson,
       true},
      {"numbers as written", "[1]", "[1.0]", false, false, Mode::kJson, false},
      {"later duplicate kept", R"({"a":1,"a":2})", R"({"a":2})", false, false, Mode::kJson, true},
      {"json against text", R"({"a":1})", "a=1", false, false, Mode::kText, false},
      {"scalar root is text", "1", "1.0", false, false, Mode::kText, false},
      {"json then garbage is text", "{} x", "{} x", false, false, Mode::kText, true},
      {"line ends and trailing blanks", "a \r\nb\t\n\n\n", "a\nb", false, false, Mode::kText, true},
      {"leading blanks count", "  a", "a", false, false, Mode::kText, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Text text = Compare(c.a, c.b, c.binary_a, c.binary_b);
    EXPECT_EQ(text.mode, c.mode);
    EXPECT_EQ(text.same, c.same);
    // A binary comparison reports no changes even when the bytes differ. In the other modes zero
    // changes and sameness must agree.
    EXPECT_EQ(text.changes == 0, c.mode == Mode::kBinary || c.same);
    if (c.mode == Mode::kBinary) {
      EXPECT_EQ(text.lines_a + text.lines_b, 0);
      EXPECT_TRUE(text.hunks.empty());
    }
    if (c.mode == Mode::kEmpty) {
      EXPECT_TRUE(text.hunks.empty());
      EXPECT_TRUE(text.complete);
    }
  }
}

TEST(CompareText, CanonicalJsonLinesCarryPathAndKind) {
  Text text = Compare(R"({"b":[2,3],"a":{"c":null}})", R"({"a":{"c":null},"b":[2,3]})");
  ASSERT_EQ(text.mode, Mode::kJson);
  EXPECT_TRUE(text.same);
  EXPECT_TRUE(text.complete);
  struct Line {
    std::string text;
    std::string path;
    std::string kind;
  };
  // Keys are sorted, so "a" comes first although side A wrote "b" first. A container's closing
  // line repeats the path and kind of its opening line, and array items share one path, "b[]",
  // whatever their position.
  const std::vector<Line> want = {
      {"{", "", "object"},        {"  \"a\": {", "a", "object"}, {"    \"c\": null", "a.c", "null"},
      {"  },", "a", "object"},    {"  \"b\": [", "b", "array"},  {"    2,", "b[]", "number"},
      {"    3", "b[]", "number"}, {"  ]", "b", "array"},         {"}", "", "object"},
  };
  ASSERT_EQ(text.hunks.size(), 1u);
  const auto& rows = text.hunks[0].rows;
  ASSERT_EQ(rows.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    // An equal row has both cells, so this has to hold before they are dereferenced below.
    ASSERT_EQ(rows[i].kind, RowKind::kEqual);
    const Cell& cell = *rows[i].a;
    EXPECT_EQ(cell.line, static_cast<int>(i) + 1);
    EXPECT_EQ(Shown(cell), want[i].text);
    EXPECT_EQ(cell.path, want[i].path);
    EXPECT_EQ(ValueKindName(cell.value), want[i].kind);
    EXPECT_EQ(cell.root, "");
    EXPECT_EQ(*rows[i].b, cell);
  }
}

TEST(CompareText, QuotingAndIdentifierPaths) {
  // Keys sort by bytes: "123", then "q...", then "x.y". The string "[]" holds JSON and is expanded
  // to an empty array. Side A thus has seven lines against the single line {} of side B, whose
  // only partner is the opening brace.
  Text text = Compare("{\"q\\\"\\\\\\n\\t\\u0001<&\":\"é\",\"x.y\":[{}],\"123\":\"[]\"}", "{}");
  ASSERT_EQ(text.mode, Mode::kJson);
  std::vector<std::string> rows = Rows(text);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], "changed {|{[}]");
  EXPECT_EQ(rows[1], "removed [  \"123\": [],]|-");
  EXPECT_EQ(rows[2], "removed [  \"q\\\"\\\\\\n\\t\\u0001<&\": \"é\",]|-");
  EXPECT_EQ(rows[4], "removed [    {}]|-");
  // The numeric key becomes the placeholder {key}, and ~ marks a value expanded from a string. A
  // dot inside a key is escaped, which keeps it apart from the separator between keys.
  EXPECT_EQ(text.hunks[0].rows[1].a->path, "{key}~");
  EXPECT_EQ(text.hunks[0].rows[1].a->root, "{key}~");
  EXPECT_EQ(text.hunks[0].rows[4].a->path, "x\\.y[]");
}

TEST(CompareText, JsonAgainstTextShowsCanonicalLinesWithoutPaths) {
  Text text = Compare(R"({"a":1})", "a=1\n");
  EXPECT_EQ(text.mode, Mode::kText);
  // Side A keeps its three canonical lines although the mode is text. Pairing is by position here:
  // the first line meets a=1 and the other two have no partner.
  EXPECT_EQ(Rows(text), (std::vector<std::string>{"changed [{]|[a=1]", "removed [  \"a\": 1]|-",
                                                  "removed [}]|-"}));
  for (const Row& row : text.hunks[0].rows) {
    if (row.a) {
      EXPECT_EQ(row.a->path, "");
      EXPECT_EQ(row.a->value, ValueKind::kNone);
    }
  }
}

TEST(CompareText, ChangedLinesPairByField) {
  // Pairing follows the field, not the position: "b" meets "b" although "a" precedes it on one
  // side. "c" counts as changed for its comma alone, since it is the last member in A but not in
  // B.
  Text text = Compare(R"({"a":1,"b":2,"c":3})", R"({"b":5,"c":3,"d":4})");
  EXPECT_EQ(Rows(text), (std::vector<std::string>{
                            "equal {|{",
                            "removed [  \"a\": 1,]|-",
                            "changed   \"b\": [2],|  \"b\": [5],",
                            "changed   \"c\": 3|  \"c\": 3[,]",
                            "added -|[  \"d\": 4]",
                            "equal }|}",
                        }));
  // The four rows between the braces touch each other and form one change; changes counts blocks,
  // not rows.
  EXPECT_EQ(text.changes, 1);
}

TEST(CompareText, EmbeddedStringAgainstRealObject) {
  // The opening line reads the same on both sides but is still changed, because only A's object
  // came from a string; no part is bracketed as the texts match. The member and the closing brace
  // stay equal despite the different paths p~x and p.x.
  Text text = Compare(R"({"p":"{\"x\":1}"})", R"({"p":{"x":1}})");
  ASSERT_EQ(text.mode, Mode::kJson);
  EXPECT_EQ(Rows(text), (std::vector<std::string>{"equal {|{", "changed   \"p\": {|  \"p\": {",
                                                  "equal     \"x\": 1|    \"x\": 1",
                                                  "equal   }|  }", "equal }|}"}));
  const Row& opening = text.hunks[0].rows[1];
  EXPECT_EQ(opening.a->path, "p~");
  EXPECT_EQ(opening.a->root, "p~");
  EXPECT_EQ(opening.b->path, "p");
  EXPECT_EQ(opening.b->root, "");
  EXPECT_EQ(text.hunks[0].rows[2].a->path, "p~x");
  EXPECT_EQ(text.changes, 1);
}

TEST(CompareText, EmbeddedJsonStopsExpandingAtDepth32) {
  auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + R"("[1]")" +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  // At depth 31 the string is expanded: 31 opening and 31 closing brackets plus the three lines of
  // [1] make 65. At depth 32 it stays one quoted line between 32 pairs, also 65. The totals agree,
  // so it is the form of each sum that shows the difference: expanding at 32 would give 67.
  Text expanded = Compare(nested(31), "[]");
  Text quoted = Compare(nested(32), "[]");
  EXPECT_EQ(expanded.lines_a, 2 * 31 + 3);
  EXPECT_EQ(quoted.lines_a, 2 * 32 + 1);
  // Expansions count too: a string inside an expanded string is expanded once deeper.
  Text twice = Compare(R"({"a":"{\"b\":\"[true]\"}"})", "{}");
  // Row 3 is the value true, below the lines for the root, "a" and "b". The path has one ~ for
  // each of the two expansions.
  EXPECT_EQ(twice.hunks[0].rows[3].a->path, "a~b~[]");
}

TEST(CompareText, OverlyDeepJsonIsComparedAsText) {
  auto deep = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  // The added space makes the bodies differ as bytes, so sameness has to come from how they are
  // read. The innermost pair is empty and takes one line, hence 999 + 999 + 1 = 1999 lines.
  Text fits = Compare(deep(1000), deep(1000) + " ");
  EXPECT_EQ(fits.mode, Mode::kJson);
  EXPECT_TRUE(fits.same);
  EXPECT_EQ(fits.lines_a, 2 * 1000 - 1);
  Text too_deep = Compare(deep(200000), deep(200000) + " ");
  EXPECT_EQ(too_deep.mode, Mode::kText);
  EXPECT_TRUE(too_deep.same);
  // The same inside a string: it stays a quoted string.
  Text held = Compare("[\"" + deep(5000) + "\"]", "[]");
  // An opening bracket, one quoted string and a closing bracket; an expanded string would add
  // thousands of lines.
  EXPECT_EQ(held.lines_a, 3);
}

TEST(CompareText, ChangedParts) {
  struct Case {
    std::string a;
    std::string b;
    std::string row;
  };
  // The common start and the common end stay unmarked and the middle is bracketed. When one side
  // has nothing in the middle, as in "ab" against "abc", it gets no brackets.
  const std::vector<Case> cases = {
      {"abcdef", "abXYef", "changed ab[cd]ef|ab[XY]ef"},
      {"ab", "abc", "changed ab|ab[c]"},
      {"aé", "aè", "changed a[é]|a[è]"},  // one lead byte in common, still whole characters
      {"x", "y", "changed [x]|[y]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(Rows(Compare(c.a, c.b)), std::vector<std::string>{c.row});
  }
}

TEST(CompareText, LongLinesAreCutToThousandCharacters) {
  // Each é takes two bytes in UTF-8, so a cut counted in bytes would leave 500 characters instead
  // of 1000.
  std::string long_line;
  for (int i = 0; i < 1200; ++i) long_line += "é";
  std::string cut_line;
  for (int i = 0; i < 1000; ++i) cut_line += "é";

  Text equal = Compare(long_line, long_line);
  const Row& row = equal.hunks[0].rows[0];
  EXPECT_TRUE(row.a->cut);
  EXPECT_TRUE(row.b->cut);
  EXPECT_EQ(Shown(row.a), cut_line);

  // The extra letter is character 1201. The row is still kChanged because whole lines are compared
  // and the cut applies to what is shown.
  Text changed = Compare(long_line + "x", long_line + "y");
  const Row& both = changed.hunks[0].rows[0];
  EXPECT_EQ(both.kind, RowKind::kChanged);
  EXPECT_TRUE(both.a->cut);
  // The difference lies past the cut: nothing left to mark.
  EXPECT_EQ(Shown(both.a), cut_line);

  Text short_lines = Compare("abc", "abd");
  EXPECT_FALSE(short_lines.hunks[0].rows[0].a->cut);
}

TEST(CompareText, LayoutShowsEverythingUpToThousandLines) {
  // One change in exactly 1000 lines, the largest size here that is shown whole with nothing
  // skipped.
  Text text = Compare(NumberedLines(1000), NumberedLines(1000, 500));
  EXPECT_EQ(text.changes, 1);
  ASSERT_EQ(text.hunks.size(), 1u);
  EXPECT_EQ(text.hunks[0].rows.size(), 1000u);
  EXPECT_EQ(text.hunks[0].skipped, 0);
  EXPECT_EQ(text.trailing, 0);
  EXPECT_TRUE(text.complete);
}

TEST(CompareText, LayoutKeepsContextBeyondThousandLines) {
  // One line more switches to three lines of context. Index 500 changed shows indexes 497 to 503,
  // seven rows; 497 lines are skipped before them and 1001 - 504 = 497 trail. Row 3 is the change
  // itself.
  Text text = Compare(NumberedLines(1001), NumberedLines(1001, 500));
  EXPECT_EQ(text.changes, 1);
  ASSERT_EQ(text.hunks.size(), 1u);
  EXPECT_EQ(text.hunks[0].skipped, 497);
  EXPECT_EQ(text.hunks[0].rows.size(), 7u);
  EXPECT_EQ(text.hunks[0].rows[3].a->line, 501);
  EXPECT_EQ(text.trailing, 497);
  EXPECT_FALSE(text.complete);

  // Two changes farther apart than the context give two hunks; close ones share one.
  std::string b = NumberedLines(2000);
  b.replace(b.find("line 100\n"), 4, "LINE");
  b.replace(b.find("line 106\n"), 4, "LINE");
  b.replace(b.find("line 1500\n"), 4, "LINE");
  Text two = Compare(NumberedLines(2000), b);
  EXPECT_EQ(two.changes, 3);
  ASSERT_EQ(two.hunks.size(), 2u);
  // The contexts 97 to 103 and 103 to 109 meet, so the first two changes share one hunk of 13
  // rows. The third shows 1497 to 1503, leaving 1497 - 110 lines between the hunks.
  EXPECT_EQ(two.hunks[0].skipped, 97);
  EXPECT_EQ(two.hunks[0].rows.size(), 13u);
  EXPECT_EQ(two.hunks[1].skipped, 1497 - 110);
  EXPECT_EQ(two.trailing, 2000 - 1504);
}

TEST(CompareText, RowLimitTruncates) {
  std::string a;
  std::string b;
  for (int i = 0; i < 6000; ++i) {
    a += "a" + std::to_string(i) + "\n";
    b += "b" + std::to_string(i) + "\n";
  }
  Text text = Compare(a, b);
  int rows = 0;
  for (const Hunk& hunk : text.hunks) rows += static_cast<int>(hunk.rows.size());
  EXPECT_EQ(rows, kMaxRows);
  // Rows dropped at the limit are reported by truncated. They do not count as trailing, which
  // stands for unchanged lines after the last hunk.
  EXPECT_TRUE(text.truncated);
  EXPECT_FALSE(text.complete);
  EXPECT_EQ(text.trailing, 0);
  // No line in common and more than the edit limit: one block, paired by position in text.
  EXPECT_TRUE(text.approximate);
  EXPECT_EQ(text.changes, 1);
  EXPECT_EQ(text.hunks[0].rows[0].kind, RowKind::kChanged);
}

TEST(CompareText, ApproximateJsonBlockIsRemovedThenAdded) {
  std::string a = "[";
  std::string b = "[";
  for (int i = 0; i < 1100; ++i) {
    a += (i ? "," : "") + std::to_string(i);
    b += (i ? "," : "") + std::to_string(i + 100000);
  }
  // No item is common, and all of them share the path "[]", so the field gives no way to tell them
  // apart. The rows are the opening bracket, 1100 removed, 1100 added and the closing bracket:
  // 2202.
  Text text = Compare(a + "]", b + "]");
  EXPECT_TRUE(text.approximate);
  const auto& rows = text.hunks[0].rows;
  ASSERT_EQ(rows.size(), 2202u);
  EXPECT_EQ(rows[1].kind, RowKind::kRemoved);
  EXPECT_EQ(rows[1100].kind, RowKind::kRemoved);
  EXPECT_EQ(rows[1101].kind, RowKind::kAdded);
  EXPECT_EQ(rows[2200].kind, RowKind::kAdded);
}

TEST(CompareText, LargeBodyWithFewChanges) {
  constexpr int kCount = 200000;
  std::string b = NumberedLines(kCount);
  for (int at : {10, 90000, 199990}) {
    std::string from = "line " + std::to_string(at) + "\n";
    b.replace(b.find(from), 4, "LINE");
  }
  Text text = Compare(NumberedLines(kCount), b);
  EXPECT_FALSE(text.approximate);
  EXPECT_EQ(text.changes, 3);
  EXPECT_EQ(text.hunks.size(), 3u);
  EXPECT_EQ(text.hunks[1].rows[3].b->line, 90001);
  EXPECT_EQ(Shown(text.hunks[1].rows[3].b), "[LINE] 90000");
}

TEST(CompareText, CancelledOrExpiredContextStops) {
  std::string a;
  std::string b;
  // The sides share just the multiples of 7 below 3000, so neither call gets identical bodies.
  for (int i = 0; i < 3000; ++i) {
    a += std::to_string(i) + "\n";
    b += std::to_string(i * 7) + "\n";
  }
  std::stop_source stop;
  // The stop is requested before the call, so the result does not depend on timing.
  stop.request_stop();
  auto cancelled = CompareText(base::Context(stop.get_token()), a, false, b, false);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().Message(), "context canceled");

  // A negative timeout puts the deadline in the past, so the test need not wait. The stop must
  // come back as an error, not as a partial result.
  auto expired = Exchanges(base::Context::Background().WithTimeout(std::chrono::seconds(-1)),
                           Side{.body = a}, Side{.body = b});
  ASSERT_FALSE(expired.has_value());
  EXPECT_EQ(expired.error().Message(), "context deadline exceeded");
}

// Answers for fixed (path, kind) pairs of each side.
class FakeShapes : public ShapeLookup {
 public:
  // Maps a path and a kind to the number of the change that a row should link to. Tests fill both
  // maps directly.
  std::map<std::pair<std::string, std::string>, int> after;
  std::map<std::pair<std::string, std::string>, int> before;

  std::optional<int> After(std::string_view path, std::string_view kind) const override {
    return Get(after, path, kind);
  }
  std::optional<int> Before(std::string_view path, std::string_view kind) const override {
    return Get(before, path, kind);
  }

 private:
  static std::optional<int> Get(const std::map<std::pair<std::string, std::string>, int>& map,
                                std::string_view path, std::string_view kind) {
    // The views are copied into strings because the map looks up by its own key type. An unknown
    // pair gives no value, unlike change 0, which is a real answer.
    auto it = map.find({std::string(path), std::string(kind)});
    if (it == map.end()) return std::nullopt;
    return it->second;
  }
};

TEST(MarkShapes, LinksChangedRowsAndCountsPlaces) {
  // Rows are the brace, "a" changed, "b" equal, "c" changed, "d" removed, "e" added and the brace.
  // Before is looked up with A's path and kind, so "c" is asked as a string and gets 1. "e" has no
  // A side and gets its 2 from After. "d" is in neither map and stays unlinked.
  Text text = Compare(R"({"a":1,"b":2,"c":"x","d":4})", R"({"a":"1","b":2,"c":null,"e":5})");
  FakeShapes shapes;
  shapes.before[{"a", "number"}] = 0;
  shapes.before[{"c", "string"}] = 1;
  shapes.after[{"c", "null"}] = 7;  // not asked: Before answered for this row
  shapes.after[{"e", "number"}] = 2;
  shapes.before[{"b", "number"}] = 9;  // an equal row is never linked
  text.MarkShapes(shapes);
  std::vector<std::optional<int>> got;
  for (const Row& row : text.hunks[0].rows) {
    got.push_back(row.shape ? std::optional<int>(row.shape->change) : std::nullopt);
  }
  // { a b c d e }: a is one place; c, d (removed, unknown) and e follow: c and e are two places.
  EXPECT_EQ(Rows(text)[4], "removed [  \"d\": 4]|-");
  EXPECT_EQ(got, (std::vector<std::optional<int>>{std::nullopt, 0, std::nullopt, 1, std::nullopt, 2,
                                                  std::nullopt}));
  EXPECT_EQ(text.shape_changes, 3);

  // Marking again replaces the old links.
  text.MarkShapes(FakeShapes{});
  EXPECT_EQ(text.shape_changes, 0);
  for (const Row& row : text.hunks[0].rows) EXPECT_FALSE(row.shape.has_value());

  Text plain = Compare("a", "b");
  // A count set beforehand shows that marking resets it for plain text, rather than leaving a
  // default of 0 untouched.
  plain.shape_changes = 5;
  plain.MarkShapes(shapes);
  EXPECT_EQ(plain.shape_changes, 0);
}

TEST(CompareHeaders, StatusNamesAndVolatileHeaders) {
  using traffic::Header;
  struct Case {
    std::string name;
    int status_a;
    Header a;
    int status_b;
    Header b;
    std::vector<HeaderRow> rows;
    int changes;
  };
  // Each row lists the name, the values of A and of B, the kind and whether the header is
  // volatile. Volatile rows are shown but not counted, and a different status adds one to changes
  // without a row. The order of values matters: 1, 2 against 2, 1 is a change.
  const std::vector<Case> cases = {
      {"status differs",
       200,
       {{"A", {"1"}}},
       201,
       {{"A", {"1"}}},
       {{"A", {"1"}, {"1"}, HeaderKind::kSame, false}},
       1},
      {"volatile changed and added",
       200,
       {{"Date", {"Mon"}}},
       200,
       {{"date", {"Tue"}}, {"Content-Length", {"5"}}},
       {{"Content-Length", {}, {"5"}, HeaderKind::kAdded, true},
        {"Date", {"Mon"}, {"Tue"}, HeaderKind::kChanged, true}},
       0},
      {"spelling folds, A's spelling shown",
       200,
       {{"x-a", {"1"}}},
       200,
       {{"X-A", {"1"}}},
       {{"x-a", {"1"}, {"1"}, HeaderKind::kSame, false}},
       0},
      {"spellings within one side join",
       200,
       {{"X-A", {"1"}}, {"x-a", {"2"}}},
       200,
       {{"X-A", {"1", "2"}}},
       {{"X-A", {"1", "2"}, {"1", "2"}, HeaderKind::kSame, false}},
       0},
      {"counted changes, ordered by lower-case name",
       200,
       {{"b", {"1"}}, {"C", {"1", "2"}}},
       200,
       {{"a", {"1"}}, {"c", {"2", "1"}}},
       {{"a", {}, {"1"}, HeaderKind::kAdded, false},
        {"b", {"1"}, {}, HeaderKind::kRemoved, false},
        {"C", {"1", "2"}, {"2", "1"}, HeaderKind::kChanged, false}},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Headers headers = CompareHeaders(c.status_a, c.a, c.status_b, c.b);
    EXPECT_EQ(headers.rows, c.rows);
    EXPECT_EQ(headers.changes, c.changes);
    EXPECT_EQ(headers.StatusSame(), c.status_a == c.status_b);
  }
}

TEST(CompareHeaders, VolatileNames) {
  for (std::string_view name : {"Age", "content-length", "DATE", "Expires", "Request-Id",
                                "Server-Timing", "traceparent", "Tracestate", "X-Correlation-Id",
                                "x-request-id", "X-Response-Time", "X-Runtime", "X-Trace-Id"}) {
    EXPECT_TRUE(IsVolatileHeader(name)) << name;
  }
  // Only whole names match: "X-Request" begins like "X-Request-Id" but is not volatile.
  for (std::string_view name : {"", "Content-Type", "X-Request", "Etag", "Last-Modified"}) {
    EXPECT_FALSE(IsVolatileHeader(name)) << name;
  }
}

TEST(Exchanges, SameNeedsWholeBodiesTextAndHeaders) {
  // The sides differ in a volatile header and in JSON spacing, neither of which may break
  // sameness.
  Side a{.status = 200, .headers = {{"Date", {"1"}}}, .body = R"({"a":1})"};
  Side b{.status = 200, .headers = {{"Date", {"2"}}}, .body = R"({ "a": 1 })"};
  auto same = Exchanges(base::Context::Background(), a, b);
  ASSERT_TRUE(same.has_value());
  EXPECT_TRUE(same->same);
  EXPECT_EQ(same->text.mode, Mode::kJson);

  // A side's partial flag shows up as cut and its truncated flag as truncated; either one sets
  // partial on the result. Both prevent same, even where the text at hand is equal, because the
  // rest of the body is unknown.
  Side partial = b;
  partial.partial = true;
  auto cut = Exchanges(base::Context::Background(), a, partial);
  EXPECT_TRUE(cut->partial);
  EXPECT_TRUE(cut->cut);
  EXPECT_FALSE(cut->truncated);
  Side recorded = b;
  recorded.truncated = true;
  auto in_part = Exchanges(base::Context::Background(), a, recorded);
  EXPECT_TRUE(in_part->partial);
  EXPECT_FALSE(in_part->same);
  EXPECT_FALSE(in_part->cut);
  EXPECT_TRUE(in_part->truncated);
  EXPECT_FALSE(cut->same);
  EXPECT_TRUE(cut->text.same);

  Side created = b;
  created.status = 201;
  auto status = Exchanges(base::Context::Background(), a, created);
  EXPECT_FALSE(status->same);
  EXPECT_EQ(status->headers.changes, 1);

  Side other = b;
  other.body = R"({"a":2})";
  EXPECT_FALSE(Exchanges(base::Context::Background(), a, other)->same);
}

// The least number of edits between two sequences.
int EditDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Cell i, j holds the longest common subsequence of the first i and first j elements. The extra
  // row and column of zeros stand for an empty prefix.
  std::vector<std::vector<int>> lcs(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      lcs[i][j] =
          a[i - 1] == b[j - 1] ? lcs[i - 1][j - 1] + 1 : std::max(lcs[i - 1][j], lcs[i][j - 1]);
    }
  }
  // Elements outside the common subsequence are deleted or inserted. For "ab" and "bc" it has
  // length 1, so 2 + 2 - 2 = 2 edits: delete a, insert c.
  return static_cast<int>(a.size() + b.size()) - 2 * lcs[a.size()][b.size()];
}

TEST(Lines, RunsAreAShortestEditScript) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    // Lengths run from 0 to 11, so empty sides occur. Three letters make repeated lines frequent,
    // which gives many possible alignments.
    std::vector<std::string> a(random() % 12);
    std::vector<std::string> b(random() % 12);
    for (auto& line : a) line = std::string(1, static_cast<char>('a' + random() % 3));
    for (auto& line : b) line = std::string(1, static_cast<char>('a' + random() % 3));
    auto diff = Lines(base::Context::Background(), a, b);
    ASSERT_TRUE(diff.has_value());
    EXPECT_FALSE(diff->approximate);
    // Applying the runs walks both sides from start to end and rebuilds B from A.
    std::vector<std::string> rebuilt;
    int x = 0;
    int y = 0;
    int edits = 0;
    // The local variable does not hide the namespace here: a name before :: is looked up among
    // namespaces and types only.
    for (const diff::Run& run : diff->runs) {
      // Runs are never empty and leave no gap: each starts where the previous one ended on both
      // sides, even a delete, which consumes nothing of B.
      ASSERT_GT(run.count, 0);
      ASSERT_EQ(run.a_start, x);
      ASSERT_EQ(run.b_start, y);
      for (int i = 0; i < run.count; ++i) {
        if (run.op == Op::kEqual) {
          ASSERT_EQ(a[static_cast<std::size_t>(x)], b[static_cast<std::size_t>(y)]);
          rebuilt.push_back(a[static_cast<std::size_t>(x)]);
        }
        if (run.op == Op::kInsert) rebuilt.push_back(b[static_cast<std::size_t>(y)]);
        if (run.op != Op::kInsert) ++x;
        if (run.op != Op::kDelete) ++y;
      }
      if (run.op != Op::kEqual) edits += run.count;
    }
    EXPECT_EQ(x, static_cast<int>(a.size()));
    // No separate check of y is needed, since it advances exactly when a line is added to rebuilt.
    EXPECT_EQ(rebuilt, b);
    EXPECT_EQ(edits, EditDistance(a, b));
  }
}

TEST(Lines, EditLimitGivesOneReplacedMiddle) {
  std::vector<std::string> a = {"head"};
  std::vector<std::string> b = {"head"};
  for (int i = 0; i < 1001; ++i) {
    a.push_back("a" + std::to_string(i));
    b.push_back("b" + std::to_string(i));
  }
  a.push_back("tail");
  b.push_back("tail");
  auto diff = Lines(base::Context::Background(), a, b);
  ASSERT_TRUE(diff.has_value());
  EXPECT_TRUE(diff->approximate);
  // Past the limit the common first and last lines are still found, and everything between them is
  // one delete followed by one insert. The insert starts at 1002 in A, after the deleted lines,
  // and at 1 in B.
  EXPECT_EQ(diff->runs, (std::vector<diff::Run>{{Op::kEqual, 0, 0, 1},
                                                {Op::kDelete, 1, 1, 1001},
                                                {Op::kInsert, 1002, 1, 1001},
                                                {Op::kEqual, 1002, 1002, 1}}));
  EXPECT_TRUE(Lines(base::Context::Background(), {}, {})->runs.empty());
}

TEST(CompareOrigin, HostsIgnoreCaseServersOnlyWhenBothKnown) {
  struct Case {
    std::string host_a, server_a, host_b, server_b;
    bool host_differs, server_differs;
  };
  // In the last case one server is unknown, which counts as no difference rather than as a change.
  const std::vector<Case> cases = {
      {"Api.Example", "10.0.0.1:443", "api.example", "10.0.0.1:443", false, false},
      {"a.example", "10.0.0.1:443", "b.example", "10.0.0.2:443", true, true},
      {"a.example", "", "a.example", "10.0.0.2:443", false, false},
  };
  for (const Case& c : cases) {
    Origin origin = CompareOrigin(c.host_a, c.server_a, c.host_b, c.server_b);
    EXPECT_EQ(origin.host_differs, c.host_differs) << c.host_a;
    EXPECT_EQ(origin.server_differs, c.server_differs) << c.server_a;
  }
}

}  // namespace
}  // namespace dravo::diff
