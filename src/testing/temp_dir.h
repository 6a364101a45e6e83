#pragma once

// A private temporary folder for one test, under the system's temporary folder (TMPDIR when
// set), removed with everything in it at the end.

#include <filesystem>
#include <string>
#include <string_view>

namespace dravo::testing {

class TempDir {
 public:
  // The folder's name starts with `prefix`.
  explicit TempDir(std::string_view prefix = "dravo");
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace dravo::testing
