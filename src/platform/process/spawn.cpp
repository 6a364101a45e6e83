/*
 * Builds a child process from an argument vector with posix_spawnp and hands back its pid, or an
 * error naming the command. File actions settle the child's descriptors and folder, attributes its
 * signals and process group. The file actions run in the child in the order they are added, so the
 * standard streams are set up before the higher descriptors are closed.
 */
#include "platform/process/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>

#include "base/quote.h"

extern char** environ;

namespace dravo::process {

namespace {

// For kInherit no action is added, which leaves the stream as the child received it.
void Direct(posix_spawn_file_actions_t& actions, int target, int stream) {
  if (target == kDiscard) {
    posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", O_WRONLY, 0);
  } else if (target != kInherit) {
    posix_spawn_file_actions_adddup2(&actions, target, stream);
  }
}

}  // namespace

l10n::Result<pid_t> Spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty()) return std::unexpected(l10n::Error::Plain("exec: no command"));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  Direct(actions, options.output, STDOUT_FILENO);
  // Added after standard output, so errors = STDOUT_FILENO sends both streams to wherever output
  // was just directed.
  Direct(actions, options.errors, STDERR_FILENO);
  // Listening sockets and open files are not opened close-on-exec everywhere; a child that
  // kept a server's socket would hold its port after the server stopped.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (!options.directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
  }
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals both survive exec, so the mask is emptied and every signal is set
  // back to its default.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.own_group) {
    // Group 0 makes the child's own pid the group id, so kill(-pid, ...) reaches the group.
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);
  std::vector<char*> environment;
  // An empty list differs from a null pointer: it yields just the terminator, and the child starts
  // with no variables.
  if (options.environment) {
    for (const auto& entry : *options.environment) {
      environment.push_back(const_cast<char*>(entry.c_str()));
    }
    environment.push_back(nullptr);
  }
  pid_t pid = 0;
  int spawned = ::posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, args.data(),
                               options.environment ? environment.data() : environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (spawned != 0) {
    return std::unexpected(
        l10n::Error::Plain("exec: " + base::Quote(argv[0]) + ": " + std::strerror(spawned)));
  }
  return pid;
}

}  // namespace dravo::process
