#pragma once

// Small fixtures of the application tests: the log written into a temporary folder, an
// isolated home folder and a program run in the background.

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/logging/logging.h"
#include "testing/child.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace dravo::app::testing {

using dravo::testing::TempDir;

// A logger writing into `folder`, and the lines it wrote there.
inline logging::Logger FileLogger(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  auto logger = logging::Logger::New(folder, logging::kDebug, false);
  if (!logger) throw std::runtime_error(logger.error().Message());
  return *logger;
}

inline std::vector<std::string> LogLines(const std::filesystem::path& folder) {
  std::vector<std::string> lines;
  if (!std::filesystem::exists(folder)) return lines;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".log") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  return lines;
}

// The log lines whose message is `msg`.
inline int CountLogged(const std::filesystem::path& folder, std::string_view msg) {
  int n = 0;
  const std::string needle = "\"msg\":\"" + std::string(msg) + "\"";
  for (const auto& line : LogLines(folder)) {
    if (line.find(needle) != std::string::npos) ++n;
  }
  return n;
}

}  // namespace dravo::app::testing

namespace dravo::app::testing {

// HOME and the XDG folders point into a temporary folder while it lives.
class IsolatedHome {
 public:
  IsolatedHome() {
    for (const char* name : kNames) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    ::setenv("HOME", dir_.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_.path() / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir_.path() / ".cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir_.path() / ".local/state").c_str(), 1);
  }
  ~IsolatedHome() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  static constexpr const char* kNames[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                           "XDG_CACHE_HOME", "XDG_STATE_HOME"};
  TempDir dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The threads of this process.
inline int ThreadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++n;
  }
  return n;
}

}  // namespace dravo::app::testing

namespace dravo::app::testing {

// A program started in the background for the length of a test, ended with whatever it
// started when the test ends.
using Background = dravo::testing::Child;

}  // namespace dravo::app::testing
