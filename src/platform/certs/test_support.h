#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/time.h"

namespace dravo::certs::test {

// A fresh folder under the system's temporary folder, removed with its content at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct Ran {
  int status = -1;  // exit status, -1 when the program did not run to its end
  std::string output;
};
// Runs a real tool (openssl, certutil, sh) and collects what it printed.
Ran RunTool(const std::vector<std::string>& argv);

std::string ReadText(const std::filesystem::path& path);
void WriteText(const std::filesystem::path& path, const std::string& text);
mode_t ModeOf(const std::filesystem::path& path);
base::Time At(std::string_view rfc3339);

}  // namespace dravo::certs::test
