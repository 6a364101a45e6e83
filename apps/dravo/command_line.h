#pragma once

// The desktop program's command line: "-name" or "--name", a value after "=" or (for a flag that
// is not boolean) as the next argument; parsing stops at the first argument that is not a flag
// and after "--". Numbers may carry a sign, a base prefix (0x, 0o, 0b, or 0 for octal) and
// underscores between digits; booleans are 1, t, T, TRUE, true, True and their opposites.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dravo::entry {

struct CommandLine {
  bool dev = false;
  std::int64_t wait_pid = 0;
};

struct Parsed {
  enum class Outcome { kRun, kHelp, kMalformed };
  Outcome outcome = Outcome::kRun;
  CommandLine flags;
  std::string error;  // kMalformed: what was wrong, one line without its line feed
};

// `args` are the arguments after the program name.
Parsed ParseCommandLine(std::span<const std::string_view> args);

// "Usage of <program>:" and the flags with their usage texts, each line ending in a line feed.
std::string Usage(std::string_view program);

}  // namespace dravo::entry
