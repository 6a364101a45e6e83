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

void Direct(posix_spawn_file_actions_t& actions, int target, int stream) {
  if (target == kDiscard) {
    posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", O_WRONLY, 0);
  } else if (target != kInherit) {
    posix_spawn_file_actions_adddup2(&actions, target, stream);
  }
}

}  // namespace

l10n::Result<pid_t> Spawn(const std::vector<std::string>& argv, int output, int errors) {
  if (argv.empty()) return std::unexpected(l10n::Error::Plain("exec: no command"));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  Direct(actions, output, STDOUT_FILENO);
  Direct(actions, errors, STDERR_FILENO);
  // Listening sockets and open files are not opened close-on-exec everywhere; a child that
  // kept a server's socket would hold its port after the server stopped.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int spawned = ::posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return std::unexpected(
        l10n::Error::Plain("exec: " + base::Quote(argv[0]) + ": " + std::strerror(spawned)));
  }
  return pid;
}

}  // namespace dravo::process
