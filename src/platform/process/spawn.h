#pragma once

// Starting a program from an argument vector, never through a shell.

#include <sys/types.h>

#include <string>
#include <vector>

#include "l10n/error.h"

namespace dravo::process {

// Where a child's standard output or error goes besides an open descriptor.
inline constexpr int kDiscard = -1;  // /dev/null
inline constexpr int kInherit = -2;  // this process's own

// Starts argv[0] (looked up on PATH) with the arguments, standard input from /dev/null, no
// other descriptor of this process, no blocked signals and default handlers whatever the calling
// thread set up. The caller waits for the child.
l10n::Result<pid_t> Spawn(const std::vector<std::string>& argv, int output = kDiscard,
                          int errors = kDiscard);

}  // namespace dravo::process
