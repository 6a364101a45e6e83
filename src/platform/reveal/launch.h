#pragma once

// Starts a program from an argument vector (never through a shell) without waiting for it. A
// process-wide reaper collects each child when it ends; its threads are joined at exit, when
// children still running are left to the system.

#include <functional>
#include <string>
#include <vector>

#include "l10n/error.h"

namespace dravo::reveal {

// The program is looked up on PATH; it gets /dev/null as standard input and output and shares
// standard error. An error only when it could not be started.
l10n::Result<void> Launch(const std::vector<std::string>& argv);

// The same, with the program's exit status handed to `done` on the reaper's thread (-1 when it
// did not exit normally).
l10n::Result<void> Launch(const std::vector<std::string>& argv, std::function<void(int)> done);

}  // namespace dravo::reveal
