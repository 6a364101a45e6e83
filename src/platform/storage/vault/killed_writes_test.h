/*
 * Produces the leftovers of an interrupted atomic write for tests: KilledWrite makes a real one
 * and returns its path, and Age sets a file's times back.
 */
#pragma once

// What an atomic write killed halfway leaves behind, and ageing it past the sweep's grace.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/time.h"
#include "platform/safefs/safefs.h"

namespace dravo::vault {

// Sets access and modification time to now minus age, in whole seconds; a symbolic link is aged
// itself, not its target.
inline void Age(const std::filesystem::path& path, base::Time now, std::chrono::minutes age) {
  const auto t =
      std::chrono::duration_cast<std::chrono::seconds>((now - age).time_since_epoch()).count();
  struct timeval times[2] = {{static_cast<time_t>(t), 0}, {static_cast<time_t>(t), 0}};
  ASSERT_EQ(::lutimes(path.c_str(), times), 0) << path;
}

// The atomic writer's own temporary file beside the target, left by a child killed mid-write.
inline std::filesystem::path KilledWrite(const std::filesystem::path& target) {
  // Listed before the fork, so that an older leftover isn't taken for the new one.
  const auto before = [&] {
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path())) {
      names.push_back(entry.path());
    }
    return names;
  }();
  // SIGKILL can't be caught, so no cleanup code runs in the child.
  const pid_t child = ::fork();
  if (child == 0) {
    (void)safefs::Replace(target, 0644, [](safefs::File& file) {
      (void)file.Write("{\"half\":");
      ::kill(::getpid(), SIGKILL);
      return l10n::Result<void>();
    });
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // False if the child got as far as _exit(0).
  EXPECT_TRUE(WIFSIGNALED(status));
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path())) {
    // For "a.json" this looks for new names starting with ".a.json".
    if (entry.path().filename().string().starts_with("." + target.filename().string()) &&
        std::find(before.begin(), before.end(), entry.path()) == before.end()) {
      return entry.path();
    }
  }
  ADD_FAILURE() << "no temporary file beside " << target;
  return {};
}

}  // namespace dravo::vault
