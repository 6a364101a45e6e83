#pragma once

// Runs a program from an argument vector (never through a shell) and collects its output.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "l10n/error.h"

namespace dravo::truststore {

struct CommandResult {
  // Set when the program ran to its end.
  std::optional<int> exit_status;
  // Standard output and standard error together.
  std::string output;
  // None when the program exited with status 0; otherwise why not ("exit status 1", a failure
  // to start, the deadline or a stop).
  std::optional<l10n::Error> error;
};

// The program is looked up on PATH. It is killed when the deadline passes or a stop is requested.
CommandResult RunCommand(const std::vector<std::string>& argv, std::stop_token stop,
                         std::chrono::steady_clock::time_point deadline);

// The argument as one word of a POSIX shell command line: unchanged when it holds only
// characters that need no quoting, otherwise in single quotes.
std::string ShellQuote(std::string_view argument);

}  // namespace dravo::truststore
