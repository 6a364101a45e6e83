#include "domain/certcheck/punycode.h"

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "testing/command.h"

namespace dravo::certcheck {
namespace {

std::string FromPoints(std::initializer_list<char32_t> points) {
  std::string out;
  for (char32_t p : points) base::utf8::Append(out, p);
  return out;
}

// The sample strings of the encoding's own definition.
TEST(PunycodeTest, DefinitionSamples) {
  const struct {
    std::string label;
    std::string encoded;
  } cases[] = {
      {FromPoints({0x0644, 0x064A, 0x0647, 0x0645, 0x0627, 0x0628, 0x062A, 0x0643, 0x0644, 0x0645,
                   0x0648, 0x0634, 0x0639, 0x0631, 0x0628, 0x064A, 0x061F}),
       "egbpdaj6bu4bxfgehfvwxn"},
      {FromPoints({0x4ED6, 0x4EEC, 0x4E3A, 0x4EC0, 0x4E48, 0x4E0D, 0x8BF4, 0x4E2D, 0x6587}),
       "ihqwcrb4cv8a8dqg056pqjye"},
      {FromPoints({0x4ED6, 0x5011, 0x7232, 0x4EC0, 0x9EBD, 0x4E0D, 0x8AAA, 0x4E2D, 0x6587}),
       "ihqwctvzc91f659drss3x8bo0yb"},
      {"Pro" + FromPoints({0x010D}) + "prost" + FromPoints({0x011B}) + "nemluv" +
           FromPoints({0x00ED, 0x010D}) + "esky",
       "Proprostnemluvesky-uyb24dma41a"},
      {FromPoints({0x306A, 0x305C, 0x307F, 0x3093, 0x306A, 0x65E5, 0x672C, 0x8A9E, 0x3092, 0x8A71,
                   0x3057, 0x3066, 0x304F, 0x308C, 0x306A, 0x3044, 0x306E, 0x304B}),
       "n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa"},
      {FromPoints({0x0033, 0x5E74, 0x0042, 0x7D44, 0x91D1, 0x516B, 0x5148, 0x751F}),
       "3B-ww4c5e180e575a65lsy2b"},
      {FromPoints({0x5B89, 0x5BA4, 0x5948, 0x7F8E, 0x6075}) + "-with-SUPER-MONKEYS",
       "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"},
      {"Hello-Another-Way-" + FromPoints({0x305D, 0x308C, 0x305E, 0x308C, 0x306E, 0x5834, 0x6240}),
       "Hello-Another-Way--fc4qua05auwb3674vfr0b"},
      {FromPoints({0x305D, 0x306E, 0x30B9, 0x30D4, 0x30FC, 0x30C9, 0x3067}), "d9juau41awczczp"},
      {"-> $1.00 <-", "-> $1.00 <--"},
      {"b\xC3\xBC"
       "cher",
       "bcher-kva"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Punycode(c.label).value_or("<failed>"), c.encoded) << c.encoded;
  }
}

TEST(PunycodeTest, RefusesInvalidInputAndLongLabels) {
  EXPECT_FALSE(Punycode("a\xFF").has_value());
  std::string long_label;
  for (int i = 0; i < 254; ++i) base::utf8::Append(long_label, U'\u00FC');
  EXPECT_FALSE(Punycode(long_label).has_value());
  long_label.resize(long_label.size() - 2);  // 253 code points
  EXPECT_TRUE(Punycode(long_label).has_value());
}

// Labels across scripts, planes and repetitions, against the encoder that ships with Python
// (no mapping or normalisation of its own either).
TEST(PunycodeTest, AgreesWithPythonCodec) {
  const std::vector<std::string> labels = {
      "\xC3\xBC",                                                      // ü
      "m\xC3\xBCnchen-2",                                              // münchen-2
      "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80",              // пример
      "e\xCC\x81",                                                     // e and a combining accent
      "\xF0\x9F\x98\x80\xF0\x9F\x98\x81x",                             // two emoji and x
      "\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\x82\xE0\xA4\xA6\xE0\xA5\x80",  // हिंदी
      "abc\xEF\xBF\xBD\xF4\x8F\xBF\xBF",                               // U+FFFD, U+10FFFF
  };
  std::string lines;
  for (const std::string& label : labels) lines += label + "\n";
  std::string repeated;
  for (int i = 0; i < 60; ++i) repeated += "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
  lines += repeated + "\n";
  const auto ran =
      dravo::testing::Shell("printf %s " + dravo::testing::Quoted(lines) +
                            " | python3 -c 'import sys, encodings.punycode as p\n"
                            "for line in sys.stdin.buffer.read().decode().split(\"\\n\")[:-1]:\n"
                            "    print(p.punycode_encode(line).decode())'");
  ASSERT_EQ(ran.status, 0) << ran.output;
  std::vector<std::string> all = labels;
  all.push_back(repeated);
  std::string mine;
  for (const std::string& label : all) mine += Punycode(label).value_or("<failed>") + "\n";
  EXPECT_EQ(mine, ran.output);
}

}  // namespace
}  // namespace dravo::certcheck
