#pragma once

// Helpers shared by this package's tests: a temporary folder and the sqlite3 command line.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace dravo::sqlite::testing {

// A fresh folder removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Runs the sqlite3 command line on a database with `script` as its input; gives what it printed
// (standard output and error), with the exit status in `status` when given.
std::string Sqlite3(const std::string& db, std::string_view script, int* status = nullptr);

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
