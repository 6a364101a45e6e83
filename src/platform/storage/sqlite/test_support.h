#pragma once

// Helpers shared by this package's tests: a temporary folder and the sqlite3 command line.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/embedded.h"
#include "testing/temp_dir.h"

namespace dravo::sqlite::testing {

using dravo::testing::TempDir;

// Runs the sqlite3 command line on a database with `script` as its input; gives what it printed
// (standard output and error), with the exit status in `status` when given.
std::string Sqlite3(const std::string& db, std::string_view script, int* status = nullptr);

// The compiled schema steps numbered up to `last`.
std::vector<base::EmbeddedFile> StepsUpTo(std::int64_t last);

// A sqlite3 command line in a child process that holds the database's write lock (BEGIN
// IMMEDIATE) from construction until Release.
class WriteLockHolder {
 public:
  explicit WriteLockHolder(const std::string& db);
  WriteLockHolder(const WriteLockHolder&) = delete;
  WriteLockHolder& operator=(const WriteLockHolder&) = delete;
  ~WriteLockHolder();
  // Commits and waits for the child to end.
  void Release();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

}  // namespace dravo::sqlite::testing
