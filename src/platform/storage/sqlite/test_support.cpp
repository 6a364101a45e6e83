#include "platform/storage/sqlite/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/database_error.h"
#include "platform/storage/sqlite/migrate.h"

extern char** environ;

namespace dravo::sqlite::testing {

std::vector<base::EmbeddedFile> StepsUpTo(std::int64_t last) {
  std::vector<base::EmbeddedFile> files;
  for (const auto& file : CompiledMigrations()) {
    auto parsed = ParseMigrationName(file.name.substr(file.name.rfind('/') + 1));
    if (parsed && parsed->version <= last) files.push_back(file);
  }
  return files;
}

namespace {

const base::Context kBackground;

void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Starts sqlite3 on db with its standard input from a pipe (returned in `input`) and its output
// to `output` (a pipe's writing end, or -1 for /dev/null).
pid_t Spawn(const std::string& db, int& input, int output) {
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  if (output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, output, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  std::vector<char*> argv = {const_cast<char*>("sqlite3"), const_cast<char*>("-batch"),
                             const_cast<char*>(db.c_str()), nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  if (rc != 0) {
    ::close(in[1]);
    throw std::runtime_error("cannot start sqlite3");
  }
  input = in[1];
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string Sqlite3(const std::string& db, std::string_view script, int* status) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  int input = -1;
  pid_t pid = Spawn(db, input, out[1]);
  ::close(out[1]);
  // Scripts are small, so writing all of them before reading cannot fill both pipes.
  WriteAll(input, script);
  ::close(input);
  std::string printed;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    printed.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int code = Wait(pid);
  if (status) *status = code;
  return printed;
}

WriteLockHolder::WriteLockHolder(const std::string& db) {
  pid_ = Spawn(db, input_, -1);
  // The child waits out the probe below should the probe hold the lock at that moment.
  WriteAll(input_, "PRAGMA busy_timeout = 10000;\nBEGIN IMMEDIATE;\n");
  // The child's output is buffered, so watch for the lock from here: a writer that must not
  // wait fails as soon as the child holds it.
  auto options = DefaultOptions(db);
  options.migrate = false;
  options.busy_timeout = std::chrono::nanoseconds(0);
  auto probe = Database::Open(kBackground, options);
  if (!probe) throw std::runtime_error(probe.error().Message());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      auto tx = probe->Begin(kBackground);  // given up again at once when it succeeds
      if (!tx && IsBusy(tx.error())) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("the sqlite3 child never took the write lock");
}

WriteLockHolder::~WriteLockHolder() { Release(); }

void WriteLockHolder::Release() {
  if (pid_ < 0) return;
  WriteAll(input_, "COMMIT;\n");
  ::close(input_);
  Wait(pid_);
  pid_ = -1;
}

}  // namespace dravo::sqlite::testing
