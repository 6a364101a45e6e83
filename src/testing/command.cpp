#include "testing/command.h"

#include <stdio.h>
#include <sys/wait.h>

#include "base/quote.h"

namespace dravo::testing {

Ran Shell(std::string_view command) {
  Ran ran;
  const std::string line = "(" + std::string(command) + ") 2>&1";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return ran;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) ran.output.append(buffer, n);
  const int status = ::pclose(pipe);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

std::string Quoted(std::string_view text) { return base::SingleQuoted(text); }

}  // namespace dravo::testing
