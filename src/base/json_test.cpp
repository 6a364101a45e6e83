/*
 * Exercises the mapping between C++ types and JSON in both directions, then the event scanner and
 * the search for stray keys. Two sample structs list their members in JsonFields, and the same
 * lists drive encoding, decoding and the stray-key search. Decoding tests fill such a struct and
 * check both its fields and the reported error; scanner tests compare the events, written back as
 * text, with a literal.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dravo::base::json {
namespace {

// Only tls is left out when empty; a port of 0 would still be written.
struct Inner {
  int port = 0;
  bool tls = false;
  static constexpr auto JsonFields() {
    return std::tuple{Member("port", &Inner::port), Member("tls", &Inner::tls, kOmitEmpty)};
  }
};

// The order in JsonFields is the order of the output. name, count and tags are always written, the
// others only when not empty. count starts at 7 so that a value nobody set can be told from zero.
struct Outer {
  std::string name;
  std::string note;
  std::int64_t count = 7;
  double ratio = 0;
  std::vector<std::string> tags;
  std::map<std::string, int> weights;
  std::optional<Inner> server;
  std::vector<Inner> servers;
  static constexpr auto JsonFields() {
    return std::tuple{Member("name", &Outer::name),
                      Member("note", &Outer::note, kOmitEmpty),
                      Member("count", &Outer::count),
                      Member("ratio", &Outer::ratio, kOmitEmpty),
                      Member("tags", &Outer::tags),
                      Member("weights", &Outer::weights, kOmitEmpty),
                      Member("server", &Outer::server, kOmitEmpty),
                      Member("servers", &Outer::servers, kOmitEmpty)};
  }
};

TEST(JsonTest, EncodesDeterministically) {
  Outer o;
  o.name = "<a & b>\u2028";
  o.tags = {"x", "bad\xff"};
  o.weights = {{"zeta", 1}, {"alpha", 2}};
  o.server = Inner{8080, true};
  auto compact = Marshal(o);
  ASSERT_TRUE(compact.has_value());
  EXPECT_EQ(*compact,
            R"({"name":"\u003ca \u0026 b\u003e\u2028","count":7,"tags":["x","bad\ufffd"],)"
            R"("weights":{"alpha":2,"zeta":1},"server":{"port":8080,"tls":true}})");
  auto pretty = MarshalIndent(Inner{1, false});
  // tls is false and omitted, so port is the last member and gets no comma.
  EXPECT_EQ(*pretty, "{\n  \"port\": 1\n}");
  // Empty containers stay on one line even when indenting.
  EXPECT_EQ(*MarshalIndent(std::vector<int>{}), "[]");
  EXPECT_EQ(*MarshalIndent(std::map<std::string, int>{}), "{}");
  EXPECT_EQ(*MarshalIndent(std::vector<std::vector<int>>{{1, 2}, {}}),
            "[\n  [\n    1,\n    2\n  ],\n  []\n]");
  // JSON has no way to write NaN, so encoding fails instead of producing text no reader would
  // take.
  EXPECT_FALSE(Marshal(std::nan("")).has_value());
}

TEST(JsonTest, NumbersAndStrings) {
  // The pairs on either side of a limit fix where the notation changes: 1e20 is written out and
  // 1e21 takes an exponent; 0.000001 is written out and 1e-7 is not.
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0, "0"},
               {1, "1"},
               {-2.5, "-2.5"},
               {0.1, "0.1"},
               {1e20, "100000000000000000000"},
               {1e21, "1e+21"},
               {1e-7, "1e-7"},
               {0.000001, "0.000001"},
               {123456.789, "123456.789"},
               {-1.5e-10, "-1.5e-10"}};
  for (const auto& c : cases) EXPECT_EQ(*Marshal(c.v), c.text) << c.text;
  EXPECT_EQ(*Marshal(std::string("q\"\\\n\t\x01\b\f\x7f")), R"("q\"\\\n\t\u0001\b\f)"
                                                            "\x7f\"");
  // All twenty digits must survive, which a detour through double would not allow.
  EXPECT_EQ(*Marshal(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  Writer plain(0, /*escape_html=*/false);
  plain.String("<a href=\"x\">&\u2028");
  // Without HTML escaping <, > and & stay plain, but U+2028 is still escaped.
  EXPECT_EQ(*std::move(plain).Finish(), R"("<a href=\"x\">&\u2028")");
}

TEST(JsonTest, DecodeRules) {
  Outer o;
  o.note = "kept";
  auto r = Unmarshal(R"({"NAME": "x", "name": "exact", "unknown": [1, {"a": 2}], "note": null,
                        "Count": 3, "tags": ["a"], "weights": {"w": 1}, "server": {"PORT": 9}})",
                     o);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  // "NAME" and "name" both match this member, and the value under the exact name is the one that
  // remains.
  EXPECT_EQ(o.name, "exact");
  // null leaves a string as it was; the key "unknown" is passed over with everything nested in it.
  EXPECT_EQ(o.note, "kept");
  EXPECT_EQ(o.count, 3);
  EXPECT_EQ(o.tags, std::vector<std::string>{"a"});
  EXPECT_EQ(o.weights.at("w"), 1);
  ASSERT_TRUE(o.server.has_value());
  EXPECT_EQ(o.server->port, 9);
  // For an optional, null does have an effect: it drops the value decoded above.
  ASSERT_TRUE(Unmarshal(R"({"server": null})", o).has_value());
  EXPECT_FALSE(o.server.has_value());
}

TEST(JsonTest, DecodeErrors) {
  // offset is compared for syntax errors only and expected for type mismatches only. A syntax
  // offset counts the bytes up to and including the offending one: in the fourth case the object
  // takes 13, two newlines and two spaces make 17, and x is the 18th. At an early end it is the
  // length of the text. A field path joins member names and map keys with dots but leaves out
  // array positions: "servers.tls", "weights.w".
  struct Case {
    const char* text;
    Error::Kind kind;
    std::int64_t offset;
    const char* field;
    Expected expected;
  } cases[] = {
      {"{", Error::Kind::kSyntax, 1, "", Expected::kOther},
      {"", Error::Kind::kSyntax, 0, "", Expected::kOther},
      {"{a", Error::Kind::kSyntax, 2, "", Expected::kOther},
      {"{\"name\": \"x\"}\n\n  x", Error::Kind::kSyntax, 18, "", Expected::kOther},
      {"{\"name\": 1}", Error::Kind::kType, 0, "name", Expected::kString},
      {"{\"count\": \"1\"}", Error::Kind::kType, 0, "count", Expected::kNumber},
      {"{\"count\": 1.5}", Error::Kind::kType, 0, "count", Expected::kNumber},
      {"{\"server\": {\"port\": true}}", Error::Kind::kType, 0, "server.port", Expected::kNumber},
      {"{\"servers\": [{\"tls\": 1}]}", Error::Kind::kType, 0, "servers.tls", Expected::kBool},
      {"{\"weights\": {\"w\": \"x\"}}", Error::Kind::kType, 0, "weights.w", Expected::kNumber},
      {"{\"tags\": {}}", Error::Kind::kType, 0, "tags", Expected::kArray},
      {"[1]", Error::Kind::kType, 0, "", Expected::kObject},
  };
  for (const auto& c : cases) {
    Outer o;
    auto r = Unmarshal(c.text, o);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().kind, c.kind) << c.text;
    if (c.kind == Error::Kind::kSyntax) {
      EXPECT_EQ(r.error().offset, c.offset) << c.text;
    }
    EXPECT_EQ(r.error().field, c.field) << c.text;
    if (c.kind == Error::Kind::kType) {
      EXPECT_EQ(r.error().expected, c.expected) << c.text;
    }
  }
  // A mismatch does not stop the rest of the document.
  Outer o;
  auto r = Unmarshal(R"({"name": 5, "count": 9})", o);
  EXPECT_FALSE(r.has_value());
  // The struct is changed although the result is an error, so a failed Unmarshal does not mean an
  // untouched target.
  EXPECT_EQ(o.count, 9);
}

TEST(JsonTest, TimesAreRfc3339Text) {
  struct Stamp {
    Time at;
    static constexpr auto JsonFields() { return std::tuple{Member("at", &Stamp::at)}; }
  };
  Stamp s{*ParseTime("2024-03-05T10:00:09.500Z")};
  // Trailing zeros of the fraction are dropped: .500 becomes .5.
  EXPECT_EQ(*Marshal(s), R"({"at":"2024-03-05T10:00:09.5Z"})");
  Stamp back;
  ASSERT_TRUE(Unmarshal(R"({"at":"2024-03-05T12:00:09.5+02:00"})", back).has_value());
  // Times compare as instants: 12:00:09.5 at +02:00 is 10:00:09.5 in UTC.
  EXPECT_EQ(back.at, s.at);
  auto bad = Unmarshal(R"({"at":"yesterday"})", back);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().field, "at");
}

TEST(JsonTest, ReSavingGivesTheSameBytes) {
  const char* text =
      R"({"name":"ж \u003c","count":-3,"ratio":0.25,"tags":[],"weights":{"a":1,"b":2}})";
  Outer o;
  ASSERT_TRUE(Unmarshal(text, o).has_value());
  // The first encoding may differ from the source text in layout and escapes; what must hold is
  // that decoding and encoding it again changes nothing.
  auto once = MarshalIndent(o);
  Outer again;
  ASSERT_TRUE(Unmarshal(*once, again).has_value());
  EXPECT_EQ(*MarshalIndent(again), *once);
  Writer w;
  w.Raw(R"({ "b" : [1, 2.50, "<"] })");
  // Raw text is encoded anew, not copied: blanks go, 2.50 becomes 2.5 and < is escaped.
  EXPECT_EQ(*std::move(w).Finish(), R"({"b":[1,2.5,"\u003c"]})");
}

}  // namespace
}  // namespace dravo::base::json

namespace dravo::base::json {
namespace {

// Writes the events back as compact text.
class Echo final : public Events {
 public:
  std::string out;
  void BeginObject() override { Put("{"); }
  void EndObject() override { out += "}"; }
  void BeginArray() override { Put("["); }
  void EndArray() override { out += "]"; }
  void Key(std::string_view key) override { Put("k:" + std::string(key) + "="); }
  void String(std::string_view value) override { Put("s:" + std::string(value)); }
  void Number(std::string_view literal) override { Put("n:" + std::string(literal)); }
  void Bool(bool value) override { Put(value ? "true" : "false"); }
  void Null() override { Put("null"); }

 private:
  // Adds a comma unless the new text comes first, opens a container or follows a key. The closing
  // brackets go straight to out, since no comma may stand before them: 1 and 2 in an array give
  // "[n:1,n:2]".
  void Put(const std::string& text) {
    if (!out.empty() && out.back() != '{' && out.back() != '[' && out.back() != '=') out += ",";
    out += text;
  }
};

// The 30-digit integer fits no 64-bit type, and -0 and 1.50 would lose their form if converted, so
// these show that the source text itself is delivered.
TEST(ScanTest, NumbersKeepTheirLiteralText) {
  Echo echo;
  ASSERT_TRUE(Scan(R"( {"a":[1.50,-0,1e5,123456789012345678901234567890],"b\u00e9":"x\"y",)"
                   R"("c":{"d":null,"e":true}} )",
                   echo));
  EXPECT_EQ(echo.out,
            "{k:a=[n:1.50,n:-0,n:1e5,n:123456789012345678901234567890],k:b\u00e9=s:x\"y,"
            "k:c={k:d=null,k:e=true}}");
}

TEST(ScanTest, RefusesAnythingButOneValue) {
  // Empty and blank texts are refused because one value is required, and 01 because JSON allows no
  // leading zero.
  for (std::string_view text : {"{} {}", "[1] 2", "{", "", "  ", "[1,]", "{\"a\":01}"}) {
    Echo echo;
    EXPECT_FALSE(Scan(text, echo)) << text;
  }
  Echo scalar;
  EXPECT_TRUE(Scan(" 42 ", scalar));
  EXPECT_EQ(scalar.out, "n:42");
}

TEST(ScanTest, LongStringsArriveWhole) {
  std::string long_text(100000, 'x');
  Echo a;
  ASSERT_TRUE(Scan("[\"" + long_text + "\\n\"]", a));
  // A string delivered in parts would show a second "s:"; the escape at the end also makes sure
  // the decoded newline joins the same value.
  EXPECT_EQ(a.out, "[s:" + long_text + "\n]");
}

TEST(ScanTest, NestingDeeperThanTheLimitIsRefusedNotRecursedInto) {
  auto deep = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  Echo at_limit, over, far;
  EXPECT_TRUE(Scan(deep(kMaxNesting), at_limit));
  // One level past the limit is enough to fail, so the limit is exact.
  EXPECT_FALSE(Scan(deep(kMaxNesting + 1), over));
  // A quarter of a megabyte of brackets used to run the stack out.
  EXPECT_FALSE(Scan(deep(256 * 1024), far));
}

}  // namespace
}  // namespace dravo::base::json

namespace dravo::base::json {
namespace {

TEST(JsonTest, UnknownMemberNamesTheFirstStrayKeyByPath) {
  // unknown is the dotted path of the first stray key, or empty when there is none. Unlike the
  // paths of decoding errors it includes array positions, counted from 0: "servers.1.cert" is in
  // the second element.
  struct Case {
    std::string text;
    std::string unknown;
  };
  const Case cases[] = {
      {R"({"name":"a","server":{"port":1},"servers":[{"port":2}]})", ""},
      {R"({"name":"a","extra":1})", "extra"},
      {R"({"Name":"a"})", "Name"},  // decoding folds case; a strict reader does not
      {R"({"server":{"port":1,"host":"x"}})", "server.host"},
      {R"({"servers":[{"port":1},{"tls":true,"cert":""}]})", "servers.1.cert"},
      {R"({"servers":"not a list"})", ""},  // the kind mismatch is Decode's to report
  };
  for (const auto& c : cases) {
    auto doc = Document::Parse(c.text);
    ASSERT_TRUE(doc) << c.text;
    // Only the field lists of Outer and the types in it are consulted; nothing is decoded into an
    // object.
    EXPECT_EQ(UnknownMember<Outer>(doc->Root()), c.unknown) << c.text;
  }
}

}  // namespace
}  // namespace dravo::base::json
