/*
 * Checks the parser from the outside, through tables of argument lists. One table holds accepted
 * lines with the flags they give, another holds refused lines with the exact error text, and the
 * last test pins what happens when help and mistakes meet on one line. Failure messages carry the
 * arguments, so the failing row can be told from the output.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravo::entry {
namespace {

using Outcome = Parsed::Outcome;

// Lets a test pass a braced list of literals. The vector ends with the call, but Parsed keeps its
// own copy of the error text.
Parsed Parse(std::vector<std::string_view> args) { return ParseCommandLine(args); }

TEST(CommandLineTest, ReadsEverySpelling) {
  struct Case {
    std::vector<std::string_view> args;
    bool dev;
    std::int64_t wait_pid;
  };
  // The row with a repeated flag shows that the last one wins. 017 is octal, 1 * 8 + 7 = 15, and
  // the INT64_MIN row has the magnitude 2^63, which is in range only with a minus sign.
  const Case cases[] = {
      {{}, false, 0},
      {{"-dev"}, true, 0},
      {{"--dev", "-dev=false"}, false, 0},
      {{"-dev=T", "--wait-pid=42"}, true, 42},
      {{"-wait-pid", "42"}, false, 42},  // the value as the next argument
      {{"-wait-pid=-7"}, false, -7},
      {{"-wait-pid=0x1F"}, false, 31},
      {{"-wait-pid=017"}, false, 15},
      {{"-wait-pid=1_000"}, false, 1000},
      {{"-wait-pid=-9223372036854775808"}, false, INT64_MIN},
      // Parsing stops at the first argument that is not a flag, and after "--".
      {{"file", "-dev"}, false, 0},
      {{"-", "-dev"}, false, 0},
      {{"--", "-dev"}, false, 0},
      {{"-wait-pid=3", "--", "-nope"}, false, 3},
  };
  for (const auto& c : cases) {
    const Parsed parsed = Parse(c.args);
    const std::string label = testing::PrintToString(c.args);
    EXPECT_EQ(parsed.outcome, Outcome::kRun) << label << ": " << parsed.error;
    EXPECT_EQ(parsed.flags.dev, c.dev) << label;
    EXPECT_EQ(parsed.flags.wait_pid, c.wait_pid) << label;
  }
}

TEST(CommandLineTest, RefusesMalformedFlags) {
  // The texts are compared whole, so a change of wording in the parser has to be made here too. 08
  // fails because a leading zero means base 8, which has no digit 8.
  const std::pair<std::vector<std::string_view>, std::string_view> cases[] = {
      {{"-nope"}, "flag provided but not defined: -nope"},
      {{"-dev", "-nope=1"}, "flag provided but not defined: -nope"},
      {{"-=1"}, "bad flag syntax: -=1"},
      {{"---dev"}, "bad flag syntax: ---dev"},
      {{"-dev=yes"}, "invalid boolean value \"yes\" for -dev: parse error"},
      {{"-wait-pid"}, "flag needs an argument: -wait-pid"},
      {{"-wait-pid="}, "invalid value \"\" for flag -wait-pid: parse error"},
      {{"-wait-pid=12a"}, "invalid value \"12a\" for flag -wait-pid: parse error"},
      {{"-wait-pid=08"}, "invalid value \"08\" for flag -wait-pid: parse error"},
      {{"-wait-pid=0x"}, "invalid value \"0x\" for flag -wait-pid: parse error"},
      {{"-wait-pid=1__0"}, "invalid value \"1__0\" for flag -wait-pid: parse error"},
      {{"-wait-pid=_1"}, "invalid value \"_1\" for flag -wait-pid: parse error"},
      {{"-wait-pid=1_"}, "invalid value \"1_\" for flag -wait-pid: parse error"},
      {{"-wait-pid=9223372036854775808"},
       "invalid value \"9223372036854775808\" for flag -wait-pid: value out of range"},
  };
  for (const auto& [args, error] : cases) {
    const Parsed parsed = Parse(args);
    EXPECT_EQ(parsed.outcome, Outcome::kMalformed) << testing::PrintToString(args);
    EXPECT_EQ(parsed.error, error) << testing::PrintToString(args);
  }
}

TEST(CommandLineTest, HelpWinsOverLaterMistakes) {
  for (std::vector<std::string_view> args :
       {std::vector<std::string_view>{"-h"}, {"--help"}, {"-help=0"}, {"-dev", "-h", "-nope"}}) {
    EXPECT_EQ(Parse(args).outcome, Outcome::kHelp) << testing::PrintToString(args);
  }
  // With the order turned round, the unknown flag is met first and ends the parse before -h is
  // reached.
  EXPECT_EQ(Parse({"-nope", "-h"}).outcome, Outcome::kMalformed);
}

}  // namespace
}  // namespace dravo::entry
