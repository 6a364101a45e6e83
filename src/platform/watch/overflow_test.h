#pragma once

// Overflows the change queue of every inotify instance watching a folder's files.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace dravo::watch {

// The kernel's queue length, or 0 when it can't be read or is too long to fill in a test.
inline long QueueLimit() {
  std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
  long limit = 0;
  limit_file >> limit;
  return limit > 0 && limit <= 200000 ? limit : 0;
}

// One notification more than the queue holds, by two files of `folder` alternately, so that the
// kernel cannot merge repeated ones.
inline void FloodQueue(const std::filesystem::path& folder, long limit) {
  const std::string a = (folder / "a").string(), b = (folder / "b").string();
  { std::ofstream(a) << ""; }
  { std::ofstream(b) << ""; }
  for (long i = 0; i <= limit; ++i) ::chmod((i % 2 ? a : b).c_str(), i % 4 < 2 ? 0600 : 0644);
}

}  // namespace dravo::watch
