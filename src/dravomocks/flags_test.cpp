#include "dravomocks/flags.h"

#include <gtest/gtest.h>

#include <limits>

namespace dravo::dravomocks {
namespace {

struct Options {
  std::string text;
  bool flag = false;
  std::int64_t number = 0;
};

// The outcome as one line: the option error's text, "help", or the values and what is left.
std::string Outcome(std::vector<std::string> args) {
  Options o;
  FlagSet flags;
  flags.Text("case", &o.text);
  flags.Bool("no-mocks", &o.flag);
  flags.Int("proxy-port", &o.number);
  auto parsed = flags.Parse(args);
  if (auto* failure = std::get_if<FlagFailure>(&parsed)) {
    if (failure->kind == FlagFailure::Kind::kHelp) return "help";
    return DescribeFlagError(*failure);
  }
  std::string out = o.text + "|" + (o.flag ? "true" : "false") + "|" + std::to_string(o.number);
  for (const auto& left : std::get<std::vector<std::string>>(parsed)) out += "|" + left;
  return out;
}

TEST(FlagsTest, ParsesAsTheCommandLineIsWritten) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-case", "a", "--no-mocks", "--proxy-port=8080"}, "a|true|8080"},
      {{"--case=login"}, "login|false|0"},
      {{"--case", "--no-mocks"}, "--no-mocks|false|0"},
      {{"--case", "a", "--case", "b"}, "b|false|0"},
      {{"--no-mocks=F", "--no-mocks=1"}, "|true|0"},
      {{"--no-mocks", "false"}, "|true|0|false"},
      {{"--proxy-port", "0x1F90"}, "|false|8080"},
      {{"--proxy-port", "0o17"}, "|false|15"},
      {{"--proxy-port", "017"}, "|false|15"},
      {{"--proxy-port", "0b101"}, "|false|5"},
      {{"--proxy-port", "-1"}, "|false|-1"},
      {{"--case", "a", "extra", "--no-mocks"}, "a|false|0|extra|--no-mocks"},
      {{"--", "--no-mocks"}, "|false|0|--no-mocks"},
      {{"-", "x"}, "|false|0|-|x"},
      {{"-h"}, "help"},
      {{"--h"}, "help"},
      {{"-help"}, "help"},
      {{"--case", "a", "--help"}, "help"},
      {{"--x"}, "unknown option --x"},
      {{"-x", "--help"}, "unknown option --x"},
      {{"-case"}, "option --case needs a value"},
      {{"---x"}, "bad option syntax ---x"},
      {{"-=x"}, "bad option syntax -=x"},
      {{"--proxy-port", "abc"}, "invalid value “abc” for option --proxy-port: expected a number"},
      {{"--proxy-port", "08080"},
       "invalid value “08080” for option --proxy-port: expected a number"},
      {{"--proxy-port", "99999999999999999999"},
       "invalid value “99999999999999999999” for option --proxy-port: number out of range"},
      {{"--proxy-port", "a\tb"},
       "invalid value “a\\tb” for option --proxy-port: expected a number"},
      {{"--no-mocks=maybe"}, "invalid value “maybe” for option --no-mocks: expected true or false"},
  };
  for (const auto& [args, want] : cases) {
    EXPECT_EQ(Outcome(args), want) << args.front();
  }
}

TEST(FlagsTest, IntegersSpanTheSigned64BitRange) {
  bool range = false;
  EXPECT_EQ(ParseInteger("9223372036854775807", &range), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ParseInteger("-9223372036854775808", &range), std::numeric_limits<std::int64_t>::min());
  EXPECT_FALSE(ParseInteger("9223372036854775808", &range));
  EXPECT_TRUE(range);
  EXPECT_FALSE(ParseInteger("0x", &range));
  EXPECT_FALSE(range);
  EXPECT_FALSE(ParseInteger("", &range));
  EXPECT_FALSE(ParseInteger("1_000", &range));
}

TEST(FlagsTest, TellsWhichOptionsOccurred) {
  std::string text;
  FlagSet flags;
  flags.Text("case", &text);
  (void)flags.Parse(std::vector<std::string>{"--case="});
  EXPECT_TRUE(flags.Seen("case"));
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace dravo::dravomocks
