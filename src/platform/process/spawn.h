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

struct SpawnOptions {
  int output = kDiscard;
  int errors = kDiscard;
  // The child leads a process group of its own, so that a signal to the group also reaches
  // whatever it starts in turn (a server's workers).
  bool own_group = false;
  // "NAME=value" entries in place of this process's environment, when given.
  const std::vector<std::string>* environment = nullptr;
  // The folder the child starts in; this process's own when empty.
  std::string directory = {};
};

// Starts argv[0] (looked up on PATH) with the arguments, standard input from /dev/null, no
// other descriptor of this process, no blocked signals and default handlers whatever the calling
// thread set up. The caller waits for the child.
l10n::Result<pid_t> Spawn(const std::vector<std::string>& argv, const SpawnOptions& options);
inline l10n::Result<pid_t> Spawn(const std::vector<std::string>& argv, int output = kDiscard,
                                 int errors = kDiscard) {
  return Spawn(argv, SpawnOptions{.output = output, .errors = errors});
}

}  // namespace dravo::process
