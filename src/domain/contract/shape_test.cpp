#include "domain/contract/shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "domain/contract/errors.h"

namespace dravo::contract {
namespace {

using Examples = std::map<std::string, std::string>;

struct Row {
  std::string path;
  Types types;
  std::int64_t count;
  std::int64_t of;
  bool optional;
  Examples examples;
};

void ExpectFields(const Shape& shape, const std::vector<Row>& rows) {
  ASSERT_EQ(shape.fields.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Field& f = shape.fields[i];
    const Row& r = rows[i];
    SCOPED_TRACE("row " + std::to_string(i) + " " + r.path);
    EXPECT_EQ(f.path, r.path);
    EXPECT_EQ(f.types, r.types) << f.types.String();
    EXPECT_EQ(f.count, r.count);
    EXPECT_EQ(f.of, r.of);
    EXPECT_EQ(f.optional, r.optional);
    EXPECT_EQ(f.examples, r.examples);
  }
}

Shape MustParse(std::string_view body) {
  auto shape = Parse(body);
  EXPECT_TRUE(shape.has_value()) << body.substr(0, 200) << ": " << shape.error().Message();
  return shape.value_or(Shape());
}

std::string Nested(int arrays, std::string_view inner) {
  return std::string(arrays, '[') + std::string(inner) + std::string(arrays, ']');
}

TEST(ShapeParseTest, WorkedExample) {
  Shape shape = MustParse(R"({"data":{"items":[{"id":7,"tags":["a"]},{"id":8,"note":null}],)"
                          R"("users":{"1042":{"name":"x"}}},"meta":"{\"page\":2}"})");
  ExpectFields(shape, {
                          {"", kObject, 1, 0, false, {}},
                          {"data", kObject, 1, 0, false, {}},
                          {"data.items", kArray, 1, 0, false, {}},
                          {"data.items[]", kObject, 2, 0, false, {}},
                          {"data.items[].id", kNumber, 2, 2, false, {{"number", "7"}}},
                          {"data.items[].tags", kArray, 1, 2, true, {}},
                          {"data.items[].tags[]", kString, 1, 0, false, {{"string", R"("a")"}}},
                          {"data.items[].note", kNull, 1, 2, true, {{"null", "null"}}},
                          {"data.users", kObject, 1, 0, false, {}},
                          {"data.users.{key}", kObject, 1, 0, false, {}},
                          {"data.users.{key}.name", kString, 1, 1, false, {{"string", R"("x")"}}},
                          {"meta", kJson, 1, 0, false, {{"json", R"("{\"page\":2}")"}}},
                          {"meta~", kObject, 1, 0, false, {}},
                          {"meta~page", kNumber, 1, 0, false, {{"number", "2"}}},
                      });
  EXPECT_FALSE(shape.partial.Any());
  EXPECT_EQ(shape.fields[7].first, Types());  // only null seen
  EXPECT_EQ(shape.fields[4].first, kNumber);
}

TEST(ShapeParseTest, TopLevelScalarsAreOneRootField) {
  struct Case {
    std::string body;
    Types type;
    Examples examples;
  };
  for (const Case& c : std::vector<Case>{{"42", kNumber, {{"number", "42"}}},
                                         {R"( "x" )", kString, {{"string", R"("x")"}}},
                                         {"true", kBoolean, {{"boolean", "true"}}},
                                         {"null", kNull, {{"null", "null"}}}}) {
    SCOPED_TRACE(c.body);
    ExpectFields(MustParse(c.body), {{"", c.type, 1, 0, false, c.examples}});
  }
}

TEST(ShapeParseTest, NotOneJSONDocumentFails) {
  for (std::string_view body : {"", " \n\t", "{} {}", "[1] 2", "{}x", "{", R"({"a":)", "[1,]",
                                "nope", R"({"a" 1})", "{\"a\":\xFF}"}) {
    auto shape = Parse(body);
    ASSERT_FALSE(shape.has_value()) << body;
    EXPECT_TRUE(shape.error().Is(kNotJSON)) << body;
    EXPECT_EQ(shape.error().Key(), "domain.contract.error.not-json");
  }
  EXPECT_EQ(MustParse("{} \r\n\t ").fields.size(), 1u);
}

TEST(ShapeParseTest, IdentifierKeysFoldIntoOneKeyStep) {
  Shape shape =
      MustParse(R"({"1":{"a":1},"22":{"a":2},"550e8400-E29B-41d4-a716-446655440000":{"b":true},)"
                R"("{key}":0,"a.b":1,"":2})");
  ExpectFields(shape, {
                          {"", kObject, 1, 0, false, {}},
                          {"{key}", kObject, 3, 0, false, {}},
                          {"{key}.a", kNumber, 2, 3, true, {{"number", "1"}}},
                          {"{key}.b", kBoolean, 1, 3, true, {{"boolean", "true"}}},
                          {R"(\{key\})", kNumber, 1, 0, false, {{"number", "0"}}},
                          {R"(a\.b)", kNumber, 1, 0, false, {{"number", "1"}}},
                          {R"("")", kNumber, 1, 0, false, {{"number", "2"}}},
                      });
}

TEST(ShapeParseTest, MembersOfRepeatedObjectsCountTheirParents) {
  // "b" is missing from one of three items; members of plain objects never get Of, even when
  // missing from one of two objects at one path.
  Shape shape = MustParse(
      R"({"items":[{"a":1,"b":"x"},{"a":2},{"a":3,"b":"y","c":{"d":null}}],"plain":{"e":1}})");
  ExpectFields(shape, {
                          {"", kObject, 1, 0, false, {}},
                          {"items", kArray, 1, 0, false, {}},
                          {"items[]", kObject, 3, 0, false, {}},
                          {"items[].a", kNumber, 3, 3, false, {{"number", "1"}}},
                          {"items[].b", kString, 2, 3, true, {{"string", R"("x")"}}},
                          {"items[].c", kObject, 1, 3, true, {}},
                          {"items[].c.d", kNull, 1, 1, false, {{"null", "null"}}},
                          {"plain", kObject, 1, 0, false, {}},
                          {"plain.e", kNumber, 1, 0, false, {{"number", "1"}}},
                      });
  // Members in another order, or with the same key under another parent, find their own paths.
  ExpectFields(MustParse(R"([{"a":1,"b":{"a":0}},{"b":{"b":2},"a":"y"},{"a":true,"a":null}])"),
               {{"", kArray, 1, 0, false, {}},
                {"[]", kObject, 3, 0, false, {}},
                {"[].a",
                 kNumber | kString | kBoolean | kNull,
                 4,
                 3,
                 false,
                 {{"number", "1"}, {"string", R"("y")"}, {"boolean", "true"}, {"null", "null"}}},
                {"[].b", kObject, 2, 3, true, {}},
                {"[].b.a", kNumber, 1, 2, true, {{"number", "0"}}},
                {"[].b.b", kNumber, 1, 2, true, {{"number", "2"}}}});
  // A parent that was once not an object: only its object occurrences count.
  ExpectFields(MustParse(R"([{"a":1},"s",{"a":2}])"),
               {{"", kArray, 1, 0, false, {}},
                {"[]", kObject | kString, 3, 0, false, {{"string", R"("s")"}}},
                {"[].a", kNumber, 2, 2, false, {{"number", "1"}}}});
}

TEST(ShapeParseTest, FirstIsTheFirstNonNullTypeAndExamplesTheFirstOfEachType) {
  Shape shape = MustParse(R"([null,"b",3,"c",4])");
  ASSERT_EQ(shape.fields.size(), 2u);
  const Field& item = shape.fields[1];
  EXPECT_EQ(item.types, kString | kNumber | kNull);
  EXPECT_EQ(item.first, kString);
  EXPECT_EQ(item.examples, (Examples{{"null", "null"}, {"string", R"("b")"}, {"number", "3"}}));
  EXPECT_EQ(item.Example(kNumber | kString), R"("b")");
  EXPECT_EQ(item.Example(kNumber | kBoolean), "3");
  EXPECT_EQ(item.Example(kBoolean), "");
}

TEST(ShapeParseTest, StringsHoldingOneJSONContainerAreEmbedded) {
  struct Case {
    std::string value;  // JSON string literal
    bool json;
  };
  for (const Case& c : std::vector<Case>{{R"(" [1,2]")", true},
                                         {R"("\n{\"a\":[]}\t")", true},
                                         {R"("[1,2")", false},
                                         {R"("x[1]")", false},
                                         {R"("42")", false},
                                         {R"("[1] [2]")", false},
                                         {R"("{}")", true}}) {
    SCOPED_TRACE(c.value);
    Shape shape = MustParse(R"({"s":)" + c.value + "}");
    auto [field, found] = shape.Field("s");
    ASSERT_TRUE(found);
    EXPECT_EQ(field.types, c.json ? kJson : kString);
    EXPECT_EQ(field.examples.size(), 1u);
    EXPECT_EQ(shape.Field("s~").second, c.json);
    EXPECT_FALSE(shape.partial.Any());
  }
  // Nested embedding, the carrier before its content, and only outermost carriers listed.
  Shape shape = MustParse(R"({"m":"{\"n\":\"[{\\\"k\\\":1}]\"}","p":"[]"})");
  std::vector<std::string> paths;
  for (const Field& f : shape.fields) paths.push_back(f.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"", "m", "m~", "m~n", "m~n~", "m~n~[]", "m~n~[].k",
                                             "p", "p~"}));
  EXPECT_EQ(shape.EmbeddedCarriers(), (std::vector<std::string>{"m", "p"}));
  EXPECT_EQ(shape.Field("m~n~[].k").first.of, 1);
}

// The text as the body of a JSON string literal.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

TEST(ShapeParseTest, EmbeddedTextThatFailsLateLeavesNoTrace) {
  // Walked while it is read, such a text first changes fields an earlier embedded value made
  // and adds its own; the shape must come out as if the carrier had held any plain string, and
  // the item after it must build the dropped paths afresh.
  auto body = [](std::string_view carried) {
    return R"([{"m":"plain"},{"m":)" + Quoted(R"({"a":1,"b":[]})") + R"(},{"m":)" +
           Quoted(carried) + R"(},{"m":)" + Quoted(R"({"new":{"deep":[2]},"a":1})") + "}]";
  };
  std::string many = "{";
  for (int i = 0; i < 2100; ++i) many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
  for (const std::string& failing : std::vector<std::string>{
           R"({"a":"s","b":[null,{"c":1}],"new":{"deep":[true]})",
           R"({"a":1,"b":[]} x)",
           R"({"a":1,"b":[]}{})",
           // Nested embedded JSON that is whole inside an outer text that is not.
           R"({"b":"[1,{\"z\":true}]","a":)",
           // Enough paths to reach the limit before the text fails.
           many,
       }) {
    SCOPED_TRACE(failing.substr(0, 60));
    Shape shape = MustParse(body(failing));
    EXPECT_EQ(shape, MustParse(body("x" + failing)));
    EXPECT_EQ(shape.Field("[].m").first.types, kString | kJson);
    EXPECT_EQ(shape.Field("[].m~").first.count, 2);
    EXPECT_EQ(shape.Field("[].m~new.deep[]").first.types, kNumber);
    EXPECT_FALSE(shape.partial.Any());
  }

  // An inner text that fails stays a string of the outer one, which is kept.
  Shape inner = MustParse(R"({"m":"{\"a\":\"[1,\",\"k\":2}"})");
  std::vector<std::string> paths;
  for (const Field& f : inner.fields) paths.push_back(f.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"", "m", "m~", "m~a", "m~k"}));
  EXPECT_EQ(inner.Field("m~a").first.types, kString);

  // A failing text at level 31 would have opened a container at 32: no depth mark either.
  Shape deep = MustParse(Nested(31, R"("{\"a\":")"));
  EXPECT_EQ(deep.fields.back().types, kString);
  EXPECT_FALSE(deep.partial.Any());
}

TEST(ShapeParseTest, NestingStopsAtLevelThirtyTwo) {
  const std::string embedded = R"("{\"a\":1}")";
  // A string at level 31 is embedded JSON whose object (level 32) has no recorded content.
  Shape at31 = MustParse(Nested(31, embedded));
  std::string carrier;
  for (int i = 0; i < 31; ++i) carrier += "[]";
  EXPECT_EQ(at31.Field(carrier).first.types, kJson);
  EXPECT_EQ(at31.Field(carrier + "~").first.types, kObject);
  EXPECT_FALSE(at31.Field(carrier + "~a").second);
  EXPECT_TRUE(at31.partial.depth);
  EXPECT_FALSE(at31.partial.body || at31.partial.paths);

  // The same string at level 32 stays a plain string.
  Shape at32 = MustParse(Nested(32, embedded));
  EXPECT_EQ(at32.Field(carrier + "[]").first.types, kString);
  EXPECT_TRUE(at32.partial.depth);

  // A container opened at level 32 is recorded; nothing inside it is.
  Shape deep = MustParse(Nested(34, "1"));
  EXPECT_EQ(deep.fields.size(), 33u);
  EXPECT_EQ(deep.fields.back().types, kArray);
  EXPECT_TRUE(deep.partial.depth);

  // Beyond what the reader descends into, the shape read so far is kept as partial.
  Shape abyss = MustParse(Nested(200000, "1"));
  EXPECT_EQ(abyss.fields.size(), 33u);
  EXPECT_TRUE(abyss.partial.depth);

  // A scalar at level 32 and a container at level 31 set nothing.
  EXPECT_FALSE(MustParse(Nested(32, R"("x")")).partial.Any());
  EXPECT_FALSE(MustParse(Nested(31, "{}")).partial.Any());
}

TEST(ShapeParseTest, PathsStopAtTwoThousand) {
  // The root, the item and 1998 members fill the builder; later members are dropped while
  // existing paths still count.
  std::string body = "[{";
  for (int i = 0; i < 2000; ++i) body += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
  body += R"(},{"k0":2,"k1999":2}])";
  Shape shape = MustParse(body);
  EXPECT_EQ(shape.fields.size(), kMaxPaths);
  EXPECT_TRUE(shape.partial.paths);
  EXPECT_FALSE(shape.partial.body || shape.partial.depth);
  EXPECT_EQ(shape.Field("[].k0").first.count, 2);
  EXPECT_TRUE(shape.Field("[].k1997").second);
  EXPECT_FALSE(shape.Field("[].k1998").second);
  EXPECT_FALSE(shape.Field("[].k1999").second);
}

TEST(ShapeParseTest, LimitsAndLiteralNumbers) {
  std::string members = "{";
  for (int i = 0; i < 2500; ++i) members += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":true";
  members += "}";
  struct Case {
    std::string body;
    std::size_t fields;
    Partial partial;
  };
  for (const Case& c : std::vector<Case>{
           {members, 2000, {false, false, true}},
           {Nested(40, "1"), 33, {false, true, false}},
           {R"({"meta":"{\"page\":2}"})", 4, {}},
       }) {
    Shape shape = MustParse(c.body);
    EXPECT_EQ(shape.fields.size(), c.fields) << c.body.substr(0, 40);
    EXPECT_EQ(shape.partial, c.partial) << c.body.substr(0, 40);
  }
  std::vector<std::string> paths;
  for (const Field& f : MustParse(R"({"meta":"{\"page\":2}"})").fields) paths.push_back(f.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"", "meta", "meta~", "meta~page"}));

  // Numbers keep their literal text, so 1, 1.0 and -0 are three different examples.
  std::vector<std::string> examples;
  for (std::string_view body : {"1", "1.0", "-0", "1E2", "12345678901234567890123"}) {
    examples.push_back(MustParse(body).fields[0].Example(kNumber));
  }
  EXPECT_EQ(examples,
            (std::vector<std::string>{"1", "1.0", "-0", "1E2", "12345678901234567890123"}));
}

TEST(ShapeParseTest, ExamplesAreCutAfterSixtyFourCharacters) {
  const std::string e_acute = "\xC3\xA9";
  std::string e64, e65;
  for (int i = 0; i < 64; ++i) e64 += e_acute;
  e65 = e64 + e_acute;
  std::string fffd64;
  for (int i = 0; i < 64; ++i) fffd64 += "\uFFFD";
  struct Case {
    std::string value;  // JSON text of the value
    std::string example;
  };
  for (const Case& c : std::vector<Case>{
           {'"' + std::string(64, 'a') + '"', '"' + std::string(64, 'a') + '"'},
           {'"' + std::string(65, 'a') + '"', '"' + std::string(64, 'a') + "\u2026\""},
           {'"' + e65 + '"', '"' + e64 + "\u2026\""},
           {std::string(64, '7'), std::string(64, '7')},
           {std::string(70, '9'), std::string(64, '9') + "\u2026"},
           {"-1.50e+3", "-1.50e+3"},
           {R"("<b>&amp;\u2028\"\\\n")", R"("<b>&amp;\u2028\"\\\n")"},
           // Invalid bytes are one character each and read as U+FFFD.
           {"\"caf\xE9\"", "\"caf\uFFFD\""},
           {'"' + std::string(65, '\xFF') + '"', '"' + fffd64 + "\u2026\""},
       }) {
    SCOPED_TRACE(c.value);
    Shape shape = MustParse("[" + c.value + "]");
    ASSERT_EQ(shape.fields.size(), 2u);
    ASSERT_EQ(shape.fields[1].examples.size(), 1u);
    EXPECT_EQ(shape.fields[1].examples.begin()->second, c.example);
  }
}

// Gives the body in chunks of at most `chunk` bytes and counts what it handed out.
struct ChunkReader {
  explicit ChunkReader(std::string b, std::size_t c = 1000,
                       std::optional<l10n::Error> fail = std::nullopt)
      : body(std::move(b)), chunk(c), fail_at_end(std::move(fail)) {}

  std::string body;
  std::size_t chunk;
  std::size_t at = 0;
  std::optional<l10n::Error> fail_at_end;

  l10n::Result<std::size_t> operator()(std::span<char> buffer) {
    std::size_t n = std::min({buffer.size(), chunk, body.size() - at});
    if (n == 0 && fail_at_end) return std::unexpected(*fail_at_end);
    std::copy_n(body.data() + at, n, buffer.data());
    at += n;
    return n;
  }
};

l10n::Result<Shape> ParseStream(ChunkReader& reader) {
  return Parse([&reader](std::span<char> buffer) { return reader(buffer); });
}

TEST(ShapeParseTest, ABodyTheCaptureCutReadsAsCut) {
  const std::string cut = R"({"id":1,"items":[{"name":"a"},{"na)";
  ChunkReader unknown{cut};
  EXPECT_FALSE(ParseStream(unknown).has_value());
  ChunkReader known{cut};
  auto shape = Parse([&known](std::span<char> buffer) { return known(buffer); }, true);
  ASSERT_TRUE(shape.has_value()) << shape.error().Message();
  EXPECT_TRUE(shape->partial.body);
  EXPECT_TRUE(shape->Field("items[].name").second);
  // Garbage stays garbage however the body was captured.
  ChunkReader broken{R"({"id":1,]})"};
  EXPECT_FALSE(Parse([&broken](std::span<char> buffer) { return broken(buffer); }, true));
}

TEST(ShapeParseTest, BodiesOverTheReadLimit) {
  // Cut inside the document: the shape of what was read, marked as cut.
  std::string items = "[";
  while (items.size() <= kReadLimit) items += R"({"id":12345678},)";
  items += "{}]";
  for (bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "stream" : "memory");
    ChunkReader reader{items, 300000};
    auto shape = stream ? ParseStream(reader) : Parse(items);
    ASSERT_TRUE(shape.has_value()) << shape.error().Message();
    EXPECT_TRUE(shape->partial.body);
    EXPECT_FALSE(shape->partial.depth || shape->partial.paths);
    ASSERT_EQ(shape->fields.size(), 3u);
    EXPECT_EQ(shape->fields[2].path, "[].id");
    EXPECT_GT(shape->fields[2].count, 400000);
    if (stream) {
      EXPECT_EQ(reader.at, kReadLimit + 1);
    }
  }

  // A complete document followed by white space up to the limit: whatever follows is not read.
  std::string spaced = R"({"a":1})" + std::string(kReadLimit, ' ') + "garbage";
  for (bool stream : {false, true}) {
    ChunkReader reader{spaced, 1 << 20};
    auto shape = stream ? ParseStream(reader) : Parse(spaced);
    ASSERT_TRUE(shape.has_value()) << shape.error().Message();
    EXPECT_FALSE(shape->partial.Any());
    EXPECT_EQ(shape->fields.size(), 2u);
    if (stream) {
      EXPECT_EQ(reader.at, kReadLimit + 1);
    }
  }

  // Nothing recorded before the cut, or a second value before it: not JSON.
  std::string long_string = '"' + std::string(kReadLimit, 'x') + '"';
  EXPECT_TRUE(Parse(long_string).error().Is(kNotJSON));
  std::string second = "{} [" + std::string(kReadLimit, ' ') + "]";
  EXPECT_TRUE(Parse(second).error().Is(kNotJSON));

  // A syntax error before the limit is not a cut, however long the body.
  std::string broken = R"([{"id":1},,)" + std::string(kReadLimit, ' ') + "]";
  for (bool stream : {false, true}) {
    ChunkReader reader{broken, 1 << 20};
    auto shape = stream ? ParseStream(reader) : Parse(broken);
    ASSERT_FALSE(shape.has_value());
    EXPECT_TRUE(shape.error().Is(kNotJSON));
  }

  // Exactly at the limit is not cut.
  std::string exact = "[" + std::string(kReadLimit - 2, ' ') + "]";
  ChunkReader reader{exact};
  auto shape = ParseStream(reader);
  ASSERT_TRUE(shape.has_value());
  EXPECT_FALSE(shape->partial.Any());
}

TEST(ShapeParseTest, ReadErrorsAreReturnedUnchanged) {
  const l10n::Error broken = l10n::Error::Plain("connection reset");
  // After part of a document, and on the extra byte past the limit.
  for (std::string body : {std::string(R"({"a":[1,2)"), "[" + std::string(kReadLimit - 1, ' ')}) {
    ChunkReader reader(body, 4096, broken);
    auto shape = ParseStream(reader);
    ASSERT_FALSE(shape.has_value());
    EXPECT_EQ(shape.error(), broken);
  }
  // A complete document read to its end.
  ChunkReader reader{R"({"a":[1,2]})", 3};
  auto shape = ParseStream(reader);
  ASSERT_TRUE(shape.has_value());
  EXPECT_EQ(shape->fields.size(), 3u);
}

TEST(ShapeParseTest, AShapeDoesNotDependOnWhatWasReadBefore) {
  // Its keys are those of the large bodies, under nodes of the same numbers.
  const std::string small = R"({"k5":1,"a":{"k0":"x","k1":[true]},"m":"{\"k2\":null}"})";
  Shape expected;
  std::thread([&] { expected = MustParse(small); }).join();
  ASSERT_EQ(expected.fields.size(), 9u);

  // Bodies that fill the path table, grow the key text past what a thread keeps, fail after
  // walking embedded JSON, or fail as a whole.
  std::string many = "{";
  for (int i = 0; i < 2500; ++i) {
    many += (i ? ",\"k" : "\"k") + std::to_string(i) + "_" + std::string(20, 'x') + "\":{\"k0\":1}";
  }
  many += "}";
  const std::string earlier[] = {
      many,
      R"({"k5":{"k0":"{\"k1\":1,\"k2\":[1,2,"},"a":"[{\"k0\":1},")",
      R"({"k5":1,"a":{"k0":"x")",
  };
  for (const std::string& body : earlier) {
    (void)Parse(body);
    EXPECT_EQ(MustParse(small), expected) << body.substr(0, 60);
  }

  // A parse begun while another is reading its body on the same thread.
  std::optional<Shape> inner;
  ChunkReader outer_body(small, 7);
  auto outer = Parse([&](std::span<char> buffer) {
    if (!inner) inner = MustParse(many);
    return outer_body(buffer);
  });
  ASSERT_TRUE(outer.has_value());
  EXPECT_EQ(*outer, expected);
  EXPECT_EQ(inner->fields.size(), kMaxPaths);

  // Threads at once, each with bodies of both kinds.
  std::vector<std::thread> threads;
  std::atomic<int> wrong = 0;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        auto large = Parse(earlier[i % 2]);
        auto shape = Parse(small);
        if (!shape || *shape != expected || (i % 2 == 0 && large->fields.size() != kMaxPaths)) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST(ShapeTest, JSONFormRoundTripsAndLeavesOutEmptyMembers) {
  Shape shape = MustParse(R"([{"a":"x","b":null},{"a":"y"}])");
  shape.partial.depth = true;
  auto json = base::json::Marshal(shape);
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(*json,
            R"({"fields":[{"path":"","types":["array"],"count":1,"first":["array"]},)"
            R"({"path":"[]","types":["object"],"count":2,"first":["object"]},)"
            R"({"path":"[].a","types":["string"],"count":2,"of":2,"examples":{"string":"\"x\""},)"
            R"("first":["string"]},)"
            R"({"path":"[].b","types":["null"],"count":1,"of":2,"optional":true,)"
            R"("examples":{"null":"null"}}],"partial":{"depth":true}})");
  auto back = DecodeShape(*json);
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  EXPECT_EQ(*back, shape);

  auto unknown = DecodeShape(R"({"fields":[{"path":"a","types":["string","integer"]}]})");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_TRUE(unknown.error().Is(kUnknownType));
  auto malformed = DecodeShape(R"({"fields":[{"path":"a","types":"string"}]})");
  ASSERT_FALSE(malformed.has_value());
  EXPECT_FALSE(malformed.error().Is(kUnknownType));
}

}  // namespace
}  // namespace dravo::contract
