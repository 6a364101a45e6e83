#pragma once

// Process services the desktop program needs around self-update.

#include <chrono>

namespace dravo::process {

// Waits until the process with that identifier has ended, at most `timeout`; true when it ended
// (or never existed) in time. Identifiers of zero or less name no process and return at once.
bool WaitForExit(int pid, std::chrono::milliseconds timeout);

}  // namespace dravo::process
