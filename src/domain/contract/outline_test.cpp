/*
 * Checks excerpts mostly as flattened text, so that one string comparison covers numbering,
 * indentation, commas, marks and gaps together, and checks error positions against a table of
 * broken documents. Small helpers build the mark tests and bodies. Some mark tests count their own
 * calls, so they rely on Outline asking once per value, in body order, and not for closing
 * brackets.
 */
#include "domain/contract/outline.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/contract/errors.h"
#include "domain/contract/path.h"

namespace dravo::contract {
namespace {

MarkedTest None() {
  return [](std::string_view) { return false; };
}

// The lambda owns the set, so the returned test outlives the argument. The set's default
// comparison looks up std::string only, hence the conversion of the path.
MarkedTest Only(std::set<std::string> paths) {
  return [paths = std::move(paths)](std::string_view p) { return paths.contains(std::string(p)); };
}

// A body line reads like "51:  "m50": 50, *", with two spaces per depth and a star for a mark; a
// gap row reads "~48", since it has no number or text of its own.
std::string Flat(const Excerpt& e) {
  std::string out;
  for (const ExcerptLine& l : e.lines) {
    if (l.gap > 0) {
      out += "~" + std::to_string(l.gap) + "\n";
      continue;
    }
    out += std::to_string(l.number) + ":" + l.Indent() + (l.key.empty() ? "" : l.key + ": ") +
           l.value + (l.comma ? "," : "") + (l.marked ? " *" : "") + "\n";
  }
  return out;
}

// Member i lands on line i + 1, after the opening brace, and the whole body takes n + 2 lines.
std::string Members(int n) {
  std::string body = "{";
  for (int i = 1; i <= n; ++i) {
    if (i > 1) body += ",";
    body += "\"m" + std::to_string(i) + "\":" + std::to_string(i);
  }
  return body + "}";
}

TEST(Outline, WritesOneLinePerValueWithKindsKeysAndCommas) {
  auto e = Outline(R"({"a":1})", None());
  ASSERT_TRUE(e);
  ASSERT_EQ(e->lines.size(), 3u);
  EXPECT_EQ(e->total, 3);
  EXPECT_EQ(e->lines[0].kind, "open");
  EXPECT_EQ(e->lines[0].type, kObject);
  EXPECT_EQ(e->lines[1].kind, "number");
  EXPECT_EQ(e->lines[1].key, "\"a\"");
  EXPECT_EQ(e->lines[1].depth, 1);
  EXPECT_FALSE(e->lines[1].comma);
  EXPECT_EQ(e->lines[2].kind, "close");
  // A closing line stands for no value of its own, so its type stays empty.
  EXPECT_TRUE(e->lines[2].type.Empty());
  EXPECT_FALSE(e->cut);

  auto nested = Outline(R"({"a":[],"b":{"c":[true,null]},"d":"<x>","n":1.50})", None());
  ASSERT_TRUE(nested);
  EXPECT_EQ(Flat(*nested),
            "1:{\n"
            "2:  \"a\": [],\n"
            "3:  \"b\": {\n"
            "4:    \"c\": [\n"
            "5:      true,\n"
            "6:      null\n"
            "~5\n");
  // The total also counts the five lines behind the gap: two closing brackets, "d", "n" and the
  // last brace.
  EXPECT_EQ(nested->total, 11);
  EXPECT_EQ(nested->lines[1].kind, "empty");
  EXPECT_EQ(nested->lines[1].type, kArray);
}

TEST(Outline, KeepsMarkedLinesWithOneLineOfContext) {
  auto one = Outline(Members(100), Only({ChildPath("", Relation::kMember, "m50")}));
  ASSERT_TRUE(one);
  EXPECT_EQ(Flat(*one),
            "1:{\n~48\n50:  \"m49\": 49,\n51:  \"m50\": 50, *\n52:  \"m51\": 51,\n~50\n");
  EXPECT_EQ(one->total, 102);
  EXPECT_EQ(one->marked, 1);
  EXPECT_EQ(one->more, 0);
}

TEST(Outline, ShowsASingleSkippedLineInsteadOfAGapOfOne) {
  // Lines 2 and 6 marked: 3 and 5 are context, 4 alone between them is shown as itself.
  int calls = 0;
  auto marked = [&](std::string_view path) {
    ++calls;
    return path == "[]" && (calls == 2 || calls == 6);
  };
  auto run = Outline(R"([0,1,2,3,4,5,6,7,8])", marked);
  ASSERT_TRUE(run);
  EXPECT_EQ(Flat(*run), "1:[\n2:  0, *\n3:  1,\n4:  2,\n5:  3,\n6:  4, *\n7:  5,\n~4\n");
}

// Five items make seven lines, and the seventh is shown rather than a gap of one. Six items make
// eight lines, so two are folded.
TEST(Outline, WithoutMarksShowsTheFirstSixLines) {
  struct Case {
    std::string body;
    std::string want;
  } cases[] = {
      {"[1,2,3,4,5]", "1:[\n2:  1,\n3:  2,\n4:  3,\n5:  4,\n6:  5\n7:]\n"},
      {"[1,2,3,4,5,6]", "1:[\n2:  1,\n3:  2,\n4:  3,\n5:  4,\n6:  5,\n~2\n"},
      {"7", "1:7\n"},
  };
  for (const Case& c : cases) {
    auto e = Outline(c.body, None());
    ASSERT_TRUE(e) << c.body;
    EXPECT_EQ(Flat(*e), c.want) << c.body;
    EXPECT_EQ(e->more, 0);
  }
}

TEST(Outline, CutsLongStringsButNotKeysOrNumbers) {
  std::string long_text(130, 'x');
  std::string key(130, 'k');
  auto e = Outline("{\"" + key + "\":\"" + long_text + "\",\"n\":" + std::string(150, '1') + "}",
                   None());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->lines[1].key, "\"" + key + "\"");
  // The ellipsis comes on top of the 120 kept characters and stands inside the closing quote.
  EXPECT_EQ(e->lines[1].value, "\"" + std::string(120, 'x') + "\u2026\"");
  EXPECT_EQ(e->lines[2].value, std::string(150, '1'));
}

TEST(Outline, LargeBodyStopsWritingAfterTheLimitAndKeepsMarkedLines) {
  // About 5 MB: marked items early, in the middle and near the end.
  std::string body = "{\"items\":[";
  int n = 0;
  while (body.size() < 5'000'000) {
    if (n > 0) body += ",";
    body += "{\"id\":" + std::to_string(n) + ",\"name\":\"item number " + std::to_string(n) +
            "\",\"tags\":[\"a\",\"b\"]}";
    ++n;
  }
  body += "]}";
  std::set<int> wanted = {10, n / 2, n - 3};
  int item = -1;
  // The path "items[]" is asked about when an item's object opens, before its members, so item is
  // the index of the object that a following name belongs to.
  auto marked = [&](std::string_view path) {
    if (path == "items[]") ++item;
    return path == "items[].name" && wanted.contains(item);
  };
  auto e = Outline(body, marked);
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->cut);
  EXPECT_EQ(e->marked, 3);
  int written = 0;
  std::vector<std::string> marked_values;
  for (const ExcerptLine& l : e->lines) {
    if (l.gap == 0) ++written;
    if (l.marked) marked_values.push_back(l.value);
  }
  EXPECT_LE(written, kExcerptLines + 1);
  ASSERT_EQ(marked_values.size(), 3u);
  EXPECT_EQ(marked_values[0], "\"item number 10\"");
  EXPECT_EQ(marked_values[2], "\"item number " + std::to_string(n - 3) + "\"");
  EXPECT_EQ(e->more, 0);  // three marks with context stay far below the limit
  // Each item takes eight lines: its two braces, id, name, and four for tags. The other four are
  // the outer brackets.
  EXPECT_EQ(e->total, 4 + n * 8);

  // Marks everywhere: the writing stops and the rest is counted.
  auto all = Outline(body, [](std::string_view p) { return p == "items[].id"; });
  // Each item keeps its opening brace, id and name. With the first two lines of the body, 26 items
  // make 2 + 3 * 26 = 80 lines, and later ones are only counted.
  ASSERT_TRUE(all);
  int all_written = 0;
  for (const ExcerptLine& l : all->lines) all_written += l.gap == 0 ? 1 : 0;
  EXPECT_LE(all_written, kExcerptLines + 1);
  EXPECT_GT(all->more, 0);
}

TEST(Outline, BrokenOrCutBodiesGiveWhatWasRead) {
  struct Case {
    std::string body;
    bool cut;
    int total;
  } cases[] = {
      {R"({"a":1)", true, 2},           // ends inside the object: no closing line
      {R"({"a":1,"b":x})", true, 2},    // syntax error after the first token
      {R"({"a":1} {"b":2})", true, 3},  // data after the value
      {"  [1]  \n", false, 3},
  };
  for (const Case& c : cases) {
    auto e = Outline(c.body, None());
    ASSERT_TRUE(e) << c.body;
    EXPECT_EQ(e->cut, c.cut) << c.body;
    EXPECT_EQ(e->total, c.total) << c.body;
  }
  // The scanner reports no token for any of these, not even for the stray bracket, so there is
  // nothing to show.
  for (std::string_view none : {"", "   ", "x", "}"}) {
    auto e = Outline(none, None());
    ASSERT_FALSE(e) << none;
    EXPECT_EQ(e.error(), kNotJSON);
  }
  // The bracket supplies the one token needed to avoid kNotJSON; the spaces then carry the body
  // past the read limit.
  std::string over(kReadLimit + 10, ' ');
  over[0] = '[';
  auto e = Outline(over, None());
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->cut);
}

TEST(Outline, ReadErrorsComeBackUnchanged) {
  const l10n::Error failure = l10n::Error::Sentinel("core.exchange-bodies.error.read");
  int calls = 0;
  auto e = Outline(
      [&](std::span<char> buffer) -> l10n::Result<std::size_t> {
        // The first read has already delivered a token, yet the error wins over a partial excerpt.
        if (calls++ > 0) return std::unexpected(failure);
        buffer[0] = '[';
        return 1;
      },
      None());
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), failure);
}

// Expected positions are those of Python's json.loads (JSONDecodeError.lineno and .colno).
TEST(Locate, AgreesWithPythonOnBrokenDocuments) {
  struct Case {
    std::string body;
    int line;
    int column;
  } cases[] = {
      {R"({"a":1,})", 1, 8},
      {"[1,]", 1, 4},
      {"[1 2]", 1, 4},
      {R"({"a" 1})", 1, 6},
      {R"({"a":})", 1, 6},
      {"{a:1}", 1, 2},
      {"{'a':1}", 1, 2},
      {"[1,2,3]]", 1, 8},
      {R"({"a":1}x)", 1, 8},
      {"[true, fals]", 1, 8},
      {R"({"a":[1,2,{"b":x}]})", 1, 16},
      {"{\n  \"a\": 1,\n  \"b\": ?\n}", 3, 8},
      {"[\n1,\n2\n,,3]", 4, 2},
      {R"({"név":"é", "x": @})", 1, 18},
      {R"(["ü", "ö"  "ä"])", 1, 12},
      {R"({"a":1 "b":2})", 1, 8},
      {"[01]", 1, 3},
      {R"({"a":1,,})", 1, 8},
      {"[null, True]", 1, 8},
      {R"({"a":[})", 1, 7},
      {"[.5]", 1, 2},
      {"{\"a\":1}\n\n}", 3, 1},
      {R"({"k":"日本"])", 1, 10},
      {"[\n  {\"a\": 1},\n  {\"a\": 2}\n  {\"a\": 3}\n]", 4, 3},
      {R"({"a":+1})", 1, 6},
      {"[1,\n 2,\n\t3 4]", 3, 4},
      {"[1,\r\n2 3]", 2, 3},
      {R"({"a":{"b":[1,2,],"c":3}})", 1, 16},
      {R"([{"x":"ÿ"}, {"y": 1 2}])", 1, 21},
      {"{\"a\":\n\n\n  ]", 4, 3},
  };
  for (const Case& c : cases) {
    auto [pos, broken] = Locate(c.body);
    EXPECT_TRUE(broken) << c.body;
    EXPECT_EQ(pos, (Position{c.line, c.column})) << c.body;
  }
  // White space around a complete value is no error, and a bare scalar is a whole document.
  for (std::string_view fine : {"{}", " [1, 2] \n", "\"x\"", "null"}) {
    EXPECT_FALSE(Locate(fine).second) << fine;
  }
}

}  // namespace
}  // namespace dravo::contract
