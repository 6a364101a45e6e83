#pragma once

// The console program `dravo-mocks`: its commands, their option syntax, the usage and version
// texts, how a failure is printed and the exit code each failure gives:
// 0 success, 1 internal error, 2 invalid arguments, 3 workspace not found, 4 workspace damaged
// (or the case can't be used), 5 case not found, 6 port in use.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "l10n/error.h"
#include "platform/paths/paths.h"

namespace dravo::dravomocks {

inline constexpr std::string_view kProgram = "dravo-mocks";

// Every command-line error wraps it: "invalid arguments: …".
extern const l10n::Error kInvalidArguments;

using Writer = std::function<l10n::Result<void>(std::string_view)>;

struct Streams {
  int in = -1;  // a readable descriptor; -1 reads as empty at once
  Writer out;   // empty: discards
  Writer err;   // empty: discards
};

// Writes to a descriptor in full; the ready line leaves in one write.
Writer DescriptorWriter(int fd, std::string name);

using LayoutFunc = std::function<l10n::Result<paths::Layout>()>;

// Runs one command line (without the program's own path) and gives its exit code. `ctx` ends
// when a stop signal came; an empty `layout` resolves the per-user folders of "Dravo".
int Run(const base::Context& ctx, const std::vector<std::string>& args, LayoutFunc layout,
        Streams streams);

int ExitCodeOf(const l10n::Error& error);

// The text of the usage, for --help and a missing command.
std::string_view Usage();

}  // namespace dravo::dravomocks
