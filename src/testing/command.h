#pragma once

// Runs a command line of a real tool (curl, sqlite3, git, openssl...) for a test.

#include <string>
#include <string_view>

namespace dravo::testing {

struct Ran {
  int status = -1;     // the exit status; -1 when the command did not exit on its own
  std::string output;  // standard output and standard error together
};

// Runs `command` through /bin/sh. The tests build their commands from their own constants and
// private folders; quote paths with Quoted.
Ran Shell(std::string_view command);

// The text as one single-quoted shell word.
std::string Quoted(std::string_view text);

}  // namespace dravo::testing
