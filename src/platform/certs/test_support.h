#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/time.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::certs::test {

using dravo::testing::ReadFile;
using dravo::testing::TempDir;

struct Ran {
  int status = -1;  // exit status, -1 when the program did not run to its end
  std::string output;
};
// Runs a real tool (openssl, certutil, sh) and collects what it printed.
Ran RunTool(const std::vector<std::string>& argv);

mode_t ModeOf(const std::filesystem::path& path);
base::Time At(std::string_view rfc3339);

}  // namespace dravo::certs::test
