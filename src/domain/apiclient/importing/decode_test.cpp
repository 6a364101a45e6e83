/*
 * Pins down what the JSON and YAML readers make of a document, going through Decode so that the
 * size check, trimming and choice of reader are exercised too. Successful cases are decoded by
 * MustDecode and then compared either through the tree's accessors or as the short tagged strings
 * that Kind builds. Failing cases compare the full message, so a change of wording or of line
 * counting breaks them as well. The limits on size, depth, nodes and repeated text are tested on
 * both sides of the boundary or close to it.
 */
#include "domain/apiclient/importing/decode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "domain/apiclient/importing/errors.h"

namespace dravo::importing {
namespace {

// A failed decode is recorded with EXPECT, since ASSERT can't be used in a function that returns a
// value. The caller then goes on with a null Value, so further checks in the same test may fail as
// a consequence.
Value MustDecode(std::string_view text) {
  auto v = Decode(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().Message());
  return v ? *v : Value();
}

// The tag in front keeps apart values whose texts are equal: the number 12 gives "int:12" and the
// quoted '12' gives "text:12". Lists and objects yield only their kind, without contents.
std::string Kind(const Value& v) {
  if (v.IsNull()) return "null";
  if (auto* b = v.AsBool()) return *b ? "bool:true" : "bool:false";
  if (auto* i = v.AsInt()) return "int:" + std::to_string(*i);
  if (v.AsFloat()) return "float:" + Scalar(v).value();
  if (auto* t = v.AsText()) return "text:" + *t;
  if (v.AsList()) return "list";
  return "object";
}

TEST(DecodeJSONTest, NumberKinds) {
  struct Case {
    const char* json;
    const char* want;
  };
  // The first three cases sit on the edges of a signed 64-bit integer: one above the maximum
  // becomes a float. A number too large for a double, such as 1e400, keeps its source text, while
  // one too small, 1e-400, becomes 0.
  const Case cases[] = {
      {"9223372036854775807", "int:9223372036854775807"},
      {"-9223372036854775808", "int:-9223372036854775808"},
      {"9223372036854775808", "float:9.223372036854776e+18"},
      {"1.0", "float:1"},
      {"-0", "int:0"},
      {"2.5e3", "float:2500"},
      {"1e400", "text:1e400"},
      {"-1e400", "text:-1e400"},
      {"1e-400", "float:0"},
      {"123456789012345678901234567890", "float:1.2345678901234568e+29"},
  };
  for (const auto& c : cases) {
    // The number is wrapped in a list because Decode picks the JSON reader only for text that
    // begins with "{" or "["; a bare number would go to the YAML reader.
    Value v = MustDecode("[" + std::string(c.json) + "]");
    ASSERT_TRUE(v.AsList()) << c.json;
    EXPECT_EQ(Kind(v.AsList()->at(0)), c.want) << c.json;
  }
}

TEST(DecodeJSONTest, TreeKeepsOrderAndFirstPositionOfRepeatedKeys) {
  Value v = MustDecode(R"({"b":1,"a":{"x":[true,null,"s"]},"b":2})");
  ObjectRef o = v.AsObject();
  ASSERT_TRUE(o);
  // The key "b" occurs twice: it keeps its first place, ahead of "a", but takes the later value 2.
  EXPECT_EQ(o.Keys(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(o.Text("b"), "2");
  const List& x = o.ObjectAt("a").Array("x");
  ASSERT_EQ(x.size(), 3u);
  EXPECT_EQ(Kind(x[0]), "bool:true");
  EXPECT_EQ(Kind(x[1]), "null");
  EXPECT_EQ(Kind(x[2]), "text:s");
}

TEST(DecodeJSONTest, TextIsUTF8) {
  // The doubled backslash leaves a JSON escape for the reader to resolve, while \xff is a raw byte
  // that is not valid UTF-8 and must come out as the replacement character.
  Value v = MustDecode("[\"a\\u00e9\xff\"]");
  EXPECT_EQ(*v.AsList()->at(0).AsText(), "a\u00e9\uFFFD");
}

TEST(DecodeJSONTest, Failures) {
  struct Case {
    std::string json;
    std::string want;
  };
  const Case cases[] = {
      {"{}{}", "the document is damaged: extra text after the end of the document, line 1"},
      {"{}\n\n  {}", "the document is damaged: extra text after the end of the document, line 3"},
      {"{\n\"a\": [1,\n2", "the document is damaged: the document ends abruptly on line 3"},
      {"{\"a\":\n}", "the document is damaged: unexpected character “}”, line 2"},
      {"[1,]", "the document is damaged: unexpected character “]”, line 1"},
      {"{\n\n\"a\" 1}", "the document is damaged: error on line 3"},
      {"[tru]", "the document is damaged: error on line 1"},
  };
  for (const auto& c : cases) {
    auto v = Decode(c.json);
    ASSERT_FALSE(v.has_value()) << c.json;
    EXPECT_TRUE(v.error().Is(kMalformed)) << c.json;
    EXPECT_EQ(v.error().Message(), c.want) << c.json;
  }
}

TEST(DecodeJSONTest, DepthLimit) {
  // 512 levels below the top-level value are read; one more is refused.
  std::string ok = std::string(512, '[') + "1" + std::string(512, ']');
  // The outermost list is the top, level 0, so inside 512 brackets the number sits exactly at
  // level 512.
  EXPECT_TRUE(Decode(ok).has_value());
  std::string deep = std::string(513, '[') + "1" + std::string(513, ']');
  auto v = Decode(deep);
  ASSERT_FALSE(v.has_value());
  EXPECT_TRUE(v.error().Is(kTooComplex));
  EXPECT_EQ(v.error().Message(),
            "the document is too complex to parse: nesting deeper than 512 levels");
  // The brackets are never closed, yet the depth error must win: the reader has to stop at the
  // limit before it reaches the abrupt end.
  EXPECT_TRUE(Decode(std::string(600, '[')).error().Is(kTooComplex));
}

TEST(DecodeJSONTest, NodeLimit) {
  // Four million "0," pairs with the last comma turned into "]" make 4,000,000 numbers, and the
  // list brings the count to 4,000,001.
  std::string many = "[";
  for (int i = 0; i < 4'000'000; ++i) many += "0,";
  many.back() = ']';
  // The list itself is one more node than the limit allows.
  auto v = Decode(many);
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().Message(), "the document is too complex to parse: more than 4,000,000 nodes");
  // The text ends in ",0]"; erasing two characters from the third last drops ",0". That leaves
  // 3,999,999 numbers plus the list, exactly the limit, which is accepted.
  many.erase(many.size() - 3, 2);
  EXPECT_TRUE(Decode(many).has_value());
}

TEST(DecodeTest, SizeByteOrderMarkAndBlanks) {
  std::string exact(kMaxInput, ' ');
  exact[0] = '{';
  exact[1] = '}';
  EXPECT_TRUE(Decode(exact).has_value());
  // Three bytes of mark replace the two braces, so the input is one byte over the limit. After
  // trimming nothing would be left of it, so this also shows that the size is checked before
  // emptiness.
  std::string over = "\xEF\xBB\xBF" + exact.substr(2);
  ASSERT_EQ(over.size(), kMaxInput + 1);
  EXPECT_TRUE(Decode(over).error().Is(kTooLarge));
  EXPECT_EQ(Decode(over).error().Message(), "the document is larger than 16 MB");
  // The no-break space counts as white space too, otherwise this input would reach the YAML
  // reader.
  EXPECT_TRUE(Decode("\xEF\xBB\xBF \r\n\t\u00a0").error().Is(kEmpty));
  EXPECT_TRUE(Decode("\xEF\xBB\xBF{\"a\":1}\n").has_value());
}

TEST(DecodeYAMLTest, CoreSchemaScalars) {
  struct Case {
    const char* yaml;
    const char* want;
  };
  // Words such as yes and on stay text, and a leading zero doesn't mean octal: 012 is 12, while
  // 0o17 is 15. Integers above the signed range become floats up to 18446744073709551615, and one
  // more stays text, unlike in JSON. Quotes force text unless a tag says otherwise, and a tag that
  // doesn't fit its scalar, as in "!!bool yes", leaves it as text.
  const Case cases[] = {
      {"yes", "text:yes"},
      {"no", "text:no"},
      {"on", "text:on"},
      {"True", "bool:true"},
      {"FALSE", "bool:false"},
      {"~", "null"},
      {"null", "null"},
      {"", "null"},
      {"12", "int:12"},
      {"+12", "int:12"},
      {"-0", "int:0"},
      {"0o17", "int:15"},
      {"0x1F", "int:31"},
      {"012", "int:12"},
      {"9223372036854775807", "int:9223372036854775807"},
      {"18446744073709551615", "float:1.8446744073709552e+19"},
      {"18446744073709551616", "text:18446744073709551616"},
      {"-9223372036854775809", "text:-9223372036854775809"},
      {"1.5", "float:1.5"},
      {"1e3", "float:1000"},
      {".5", "float:0.5"},
      {"1.", "float:1"},
      {".inf", "text:.inf"},
      {"-.Inf", "text:-.Inf"},
      {".nan", "text:.nan"},
      {"1e400", "text:1e400"},
      {"2026-01-01", "text:2026-01-01"},
      {"1_000", "text:1_000"},
      {"'12'", "text:12"},
      {"\"true\"", "text:true"},
      {"!!str 12", "text:12"},
      {"!!int '12'", "int:12"},
      {"!!float 1", "float:1"},
      {"!!bool yes", "text:yes"},
      {"!!null x", "null"},
      {"!!binary aGk=", "text:aGk="},
      {"!custom 12", "text:12"},
  };
  for (const auto& c : cases) {
    Value v = MustDecode(std::string("v: ") + c.yaml);
    EXPECT_EQ(Kind(v.AsObject().Get("v")), c.want) << c.yaml;
  }
}

TEST(DecodeYAMLTest, KeysAreScalarTexts) {
  Value v = MustDecode("1: a\ntrue: b\n~: c\n'x': d\nk:\nnull: e\n");
  // Keys keep the text they were written with: ~ and null remain two distinct keys instead of both
  // turning into a null value.
  EXPECT_EQ(v.AsObject().Keys(), (std::vector<std::string>{"1", "true", "~", "x", "k", "null"}));
  // The "?" form allows a list as a key, which the tree can't hold; the error gives the line of
  // that key.
  auto seq_key = Decode("a: 1\n? [x, y]\n: 2\n");
  ASSERT_FALSE(seq_key.has_value());
  EXPECT_EQ(seq_key.error().Message(),
            "the document is damaged: a map key must be a string, line 2");
}

TEST(DecodeYAMLTest, MergeKeys) {
  struct Case {
    const char* yaml;
    const char* keys;  // of "m", joined by commas, with values
  };
  const Case cases[] = {
      // An explicit key wins, written before or after the merge.
      {"b: &b {x: 1, y: 2}\nm: {x: 9, <<: *b}", "x=9,y=2"},
      {"b: &b {x: 1, y: 2}\nm: {<<: *b, x: 9}", "x=9,y=2"},
      // Of two merged maps the first wins.
      {"a: &a {k: 1, p: 1}\nb: &b {k: 2, q: 2}\nm: {<<: [*a, *b]}", "k=1,p=1,q=2"},
      // A quoted "<<" is an ordinary key.
      {"m: {'<<': 1}", "<<=1"},
  };
  for (const auto& c : cases) {
    Value v = MustDecode(c.yaml);
    std::string got;
    // Keys and values are joined in tree order, so the comparison covers the order as well as
    // which value won. A value without a scalar text would show as "?".
    for (const auto& m : v.AsObject().ObjectAt("m").All()) {
      if (!got.empty()) got += ",";
      got += m.key + "=" + Scalar(m.value).value_or("?");
    }
    EXPECT_EQ(got, c.keys) << c.yaml;
  }
}

TEST(DecodeYAMLTest, AliasesShareOneValue) {
  Value v = MustDecode("a: &x {k: [1, 2]}\nb: *x\nc: *x\n");
  ObjectRef o = v.AsObject();
  EXPECT_EQ(o.ObjectAt("a"), o.ObjectAt("b"));
  EXPECT_EQ(o.ObjectAt("b"), o.ObjectAt("c"));
}

TEST(DecodeYAMLTest, Failures) {
  struct Case {
    std::string yaml;
    std::string want;
  };
  // A merge takes a map or a list of maps, so the 2 in the second case is refused. An alias used
  // inside the very node its anchor names would make an endless tree and is refused with the line
  // of the alias.
  const Case cases[] = {
      {"a: 1\nm:\n  <<: 5\n", "the document is damaged: merge “<<” expects a map, line 3"},
      {"m:\n  <<: [{a: 1}, 2]\n", "the document is damaged: merge “<<” expects a map, line 2"},
      {"a: &me\n  b: 1\n  c: *me\n",
       "the document is damaged: alias “me” refers to itself, line 3"},
      {"a: &s [1, *s]\n", "the document is damaged: alias “s” refers to itself, line 1"},
      {"a: b: c\n", "the document is damaged: error on line 1"},
      {"a: 1\nb: [1, 2\n", "the document is damaged: error on line 2"},
      {"a: *nothing\n", "the document is damaged: error on line 1"},
      // A syntax error later in the document wins over what its events seemed to say.
      {"a: [[\n", "the document is damaged: error on line 1"},
      {"a: &s [1, *s]\nb: [\n", "the document is damaged: error on line 2"},
  };
  for (const auto& c : cases) {
    auto v = Decode(c.yaml);
    ASSERT_FALSE(v.has_value()) << c.yaml;
    EXPECT_TRUE(v.error().Is(kMalformed)) << c.yaml;
    EXPECT_EQ(v.error().Message(), c.want) << c.yaml;
  }
}

TEST(DecodeYAMLTest, AliasBombIsRefusedBeforeExpanding) {
  // Nine anchors, each a list of ten aliases of the one before: 10^9 nodes once expanded.
  std::string bomb = "a0: &a0 [x, y, z]\n";
  // Counted as values, a0 is 4 nodes (the list and three texts) and each following list is ten
  // times the one before plus 1. So a5 has 411,111 nodes and a6 has 4,111,111, which already
  // passes the limit well before a9.
  for (int i = 1; i <= 9; ++i) {
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int j = 0; j < 10; ++j) bomb += (j ? ", *a" : "*a") + std::to_string(i - 1);
    bomb += "]\n";
  }
  auto start = std::chrono::steady_clock::now();
  auto v = Decode(bomb);
  ASSERT_FALSE(v.has_value());
  EXPECT_TRUE(v.error().Is(kTooComplex));
  EXPECT_EQ(
      v.error().Message(),
      "the document is too complex to parse: more than 4,000,000 nodes after expanding aliases");
  // The generous time bound would expose a reader that expands the aliases first and counts
  // afterwards.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(DecodeYAMLTest, RepeatedLongTextHasABudget) {
  // One text of 1 MiB used through 100 aliases stays far below the node limit but would exceed the
  // 64 MB allowed for text.
  std::string doc = "t: &t " + std::string(1 << 20, 'x') + "\nl:\n";
  for (int i = 0; i < 100; ++i) doc += "- *t\n";
  auto v = Decode(doc);
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(
      v.error().Message(),
      "the document is too complex to parse: more than 64 MB of text after expanding aliases");
  // Each "- *t" line is 5 bytes with its line break, so this removes 40 of the 100 uses. The 60
  // left and the anchored text itself come to about 61 MiB, within the budget.
  doc.resize(doc.size() - 5 * 40);
  EXPECT_TRUE(Decode(doc).has_value());
}

TEST(DecodeYAMLTest, DepthLimit) {
  // The YAML parser allows 498 levels, fewer than the JSON reader.
  std::string ok = "a: " + std::string(497, '[') + "1" + std::string(497, ']');
  // The map around "a" is a level too: with 497 lists it makes 498.
  EXPECT_TRUE(Decode(ok).has_value());
  // The second input is never closed, yet it must be reported as too deep and not as a syntax
  // error.
  for (std::string deep : {"a: " + std::string(498, '[') + "1" + std::string(498, ']'),
                           "a: " + std::string(600, '[')}) {
    auto v = Decode(deep);
    ASSERT_FALSE(v.has_value());
    EXPECT_TRUE(v.error().Is(kTooComplex));
    EXPECT_EQ(v.error().Message(),
              "the document is too complex to parse: nesting deeper than 498 levels");
  }
}

TEST(DecodeYAMLTest, EmptyStreamAndFirstDocumentOnly) {
  // A comment is not blank text, so it passes the emptiness check in Decode and yields a null
  // value instead of kEmpty.
  EXPECT_TRUE(MustDecode("# only a comment").IsNull());
  // The second document has an unclosed list; that it causes no error shows that reading ends with
  // the first one.
  Value v = MustDecode("a: 1\n---\nb: [\n");
  EXPECT_EQ(v.AsObject().Keys(), (std::vector<std::string>{"a"}));
}

}  // namespace
}  // namespace dravo::importing
