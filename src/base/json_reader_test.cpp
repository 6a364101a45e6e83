/*
 * Drives the pull reader over short literal texts and checks what each step reports: the token,
 * its bytes, its decoded value, the nesting depth and the place of a fault. One helper runs a
 * whole text and flattens its tokens into a single string, while the other tests step a Reader by
 * hand because they check its state between steps. The string tests run one input under strict and
 * under lenient options, so a case shows exactly what an option changes.
 */
#include "base/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace dravo::base::json {
namespace {

using Token = Reader::Token;

// Every token as "kind:value@start-end", or "error@offset" at the first fault.
std::string Tokens(std::string_view text, Reader::Options options = {}) {
  // Indexed by the token's number, so the order must stay that of Reader::Token: kBeginObject is 0
  // and kError is 11.
  static constexpr const char* kNames[] = {"{",   "}",    "[",     "]",    "key", "str",
                                           "num", "true", "false", "null", "end", "error"};
  Reader reader(text, options);
  std::string out;
  for (;;) {
    Token token = reader.Next();
    if (!out.empty()) out += ' ';
    out += kNames[static_cast<int>(token)];
    // An error has only an offset and the end has no text, so both return before value, start and
    // end are read.
    if (token == Token::kError) return out + "@" + std::to_string(reader.error_offset());
    if (token == Token::kEnd) return out;
    out += ":" + std::string(reader.value()) + "@" + std::to_string(reader.start()) + "-" +
           std::to_string(reader.end());
  }
}

TEST(JsonReaderTest, TokensWithTheirBytes) {
  // The spans count source bytes, not decoded ones: the string at 18-24 takes six bytes with its
  // quotes and escape, but its value is x, a tab and y.
  EXPECT_EQ(Tokens(R"( {"a" : [1.50e+2, "x\ty", true],"b\u00e9":null,"c":{}} )"),
            "{:{@1-2 key:a@2-5 [:[@8-9 num:1.50e+2@9-16 str:x\ty@18-24 true:true@26-30 "
            "]:]@30-31 key:b\xc3\xa9@32-41 null:null@42-46 key:c@47-50 {:{@51-52 }:}@52-53 "
            "}:}@53-54 end");
  EXPECT_EQ(Tokens("-0"), "num:-0@0-2 end");
  // The closing bracket is still delivered; the stray x is found only by the call after the value
  // is complete.
  EXPECT_EQ(Tokens("[1] x"), "[:[@0-1 num:1@1-2 ]:]@2-3 error@4");
  // No key token comes before the error: a key is reported only once its colon has been seen, and
  // here offset 5 holds a 1 instead.
  EXPECT_EQ(Tokens("{\"a\" 1}"), "{:{@0-1 error@5");
  EXPECT_EQ(Tokens(""), "error@0");
}

TEST(JsonReaderTest, StringsWithoutEscapesAreViewsOfTheText) {
  const std::string text = R"(["plain","esc\naped"])";
  Reader reader(text);
  reader.Next();
  ASSERT_EQ(reader.Next(), Token::kString);
  // Comparing addresses proves that nothing was copied: the value starts two bytes in, past the
  // bracket and the opening quote. The text must therefore outlive the value.
  EXPECT_EQ(reader.value().data(), text.data() + 2);
  ASSERT_EQ(reader.Next(), Token::kString);
  EXPECT_EQ(reader.value(), "esc\naped");
}

TEST(JsonReaderTest, SkipReadsThroughTheValueJustBegun) {
  Reader reader(R"({"a":[1,{"b":["]"]}],"c":2})");
  reader.Next();
  reader.Next();
  ASSERT_EQ(reader.Next(), Token::kBeginArray);
  ASSERT_TRUE(reader.Skip());
  // Only the outer object is still open. The bracket inside the string "]" was not counted as a
  // closing one.
  EXPECT_EQ(reader.depth(), 1u);
  ASSERT_EQ(reader.Next(), Token::kKey);
  EXPECT_EQ(reader.value(), "c");
  ASSERT_EQ(reader.Next(), Token::kNumber);
  EXPECT_TRUE(reader.Skip());  // nothing to skip after a scalar
  EXPECT_EQ(reader.Next(), Token::kEndObject);

  // What is skipped is still read to the grammar, strings included.
  for (std::string_view text :
       {"[[1,]", R"([["\x"]])", R"([["\ud800"]])", "[[\"\xff\"]]", "[[01]]"}) {
    Reader broken(text);
    // The two calls open both arrays, so Skip starts in the inner one and meets the fault there.
    broken.Next();
    broken.Next();
    EXPECT_FALSE(broken.Skip()) << text;
  }
}

TEST(JsonReaderTest, NestingDeeperThanTheLimitFailsAndSaysSo) {
  auto deep = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  // Gives whether the whole value was read, then whether the nesting limit was what stopped it.
  auto read = [](std::string_view text, std::size_t limit) {
    Reader reader(text, {.max_nesting = limit});
    Token token;
    while ((token = reader.Next()) != Token::kEnd && token != Token::kError) {
    }
    return std::pair(token == Token::kEnd, reader.too_deep());
  };
  EXPECT_EQ(read(deep(kMaxNesting), kMaxNesting), std::pair(true, false));
  EXPECT_EQ(read(deep(kMaxNesting + 1), kMaxNesting), std::pair(false, true));
  // The limit must be reported, not the early end, although none of these 1048576 brackets is
  // closed.
  EXPECT_EQ(read(std::string(1 << 20, '['), kMaxNesting), std::pair(false, true));
  // Objects and arrays count together: two objects use up the limit of 2, so the array is one too
  // many.
  EXPECT_EQ(read("{\"a\":{\"b\":[]}}", 2), std::pair(false, true));
  EXPECT_EQ(read("[1,", 2), std::pair(false, false));
}

// Strings: UTF-8 is checked as a strict decoder does, halves of surrogate pairs refused,
// unless the options let them through.
TEST(JsonReaderTest, StringsAndTheirOptions) {
  struct Case {
    std::string text;
    std::string strict;
    std::string lenient;  // invalid UTF-8 allowed, lone surrogates replaced
  } cases[] = {
      {"\"caf\xc3\xa9 \xf0\x9f\x98\x80\"", "caf\xc3\xa9 \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {R"("\ud800")", "error", "\xef\xbf\xbd"},
      {R"("\udc00\ud800x")", "error", "\xef\xbf\xbd\xef\xbf\xbdx"},
      {R"("\ud800\u0041")", "error",
       "\xef\xbf\xbd"
       "A"},
      {"\"\xff\"", "error", "\xff"},
      {"\"\xc0\x80\"", "error", "\xc0\x80"},                  // overlong
      {"\"\xed\xa0\x80\"", "error", "\xed\xa0\x80"},          // a surrogate written out
      {"\"\xf4\x90\x80\x80\"", "error", "\xf4\x90\x80\x80"},  // past U+10FFFF
      {"\"\xe2\x82\"", "error", "\xe2\x82"},                  // cut short
      {"\"\\u00e9\xff\"", "error", "\xc3\xa9\xff"},
      {R"("\u12")", "error", "error"},
      {R"("\ud800\u12g4")", "error", "error"},
      {"\"a\x01\"", "error", "error"},
  };
  auto read = [](std::string_view text, Reader::Options options) {
    Reader reader(text, options);
    if (reader.Next() != Token::kString) return std::string("error");
    // Copied before the next call, because value() describes only the token returned last.
    std::string value(reader.value());
    return reader.Next() == Token::kEnd ? value : "error";
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.text, {}), c.strict) << c.text;
    EXPECT_EQ(read(c.text, {.allow_invalid_utf8 = true, .replace_lone_surrogates = true}),
              c.lenient)
        << c.text;
  }
}

// Plain runs are checked eight bytes at a time: a byte that ends the run is found wherever it
// falls in a word.
TEST(JsonReaderTest, SpecialBytesAnywhereInALongString) {
  struct Case {
    std::string special;
    std::string value;  // "error" when the string is refused
  } cases[] = {
      {"\\n", "\n"},     {"\\u00e9", "\xc3\xa9"}, {"\xc3\xa9", "\xc3\xa9"}, {"\x01", "error"},
      {"\x1f", "error"}, {"\xff", "error"},       {"\x7f", "\x7f"},
  };
  for (const auto& c : cases) {
    // Twenty positions cover each offset in an eight-byte word more than twice. The plain bytes
    // always add up to 19, so the special one is met with much, little or nothing after it.
    for (std::size_t at = 0; at < 20; ++at) {
      const std::string before(at, 'a'), after(19 - at, 'b');
      const std::string text = "\"" + before + c.special + after + "\"";
      Reader reader(text);
      const bool read = reader.Next() == Token::kString;
      EXPECT_EQ(read ? std::string(reader.value()) : "error",
                c.value == "error" ? "error" : before + c.value + after)
          << at << " " << c.special;
    }
  }
}

}  // namespace
}  // namespace dravo::base::json
