#pragma once

// Test support: a private temporary folder with small file helpers.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "testing/command.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::vault::testing {

class TempFolder : public dravo::testing::TempDir {
 public:
  explicit TempFolder(const std::string& prefix) : TempDir(prefix) {}

  // Writes the file below `root`, making its folders.
  static std::filesystem::path Write(const std::filesystem::path& root, const std::string& name,
                                     const std::string& text) {
    dravo::testing::WriteFile(root / name, text);
    return root / name;
  }
  static std::string Read(const std::filesystem::path& file) {
    return dravo::testing::ReadFile(file);
  }
  // Every entry below the root with its bytes; folders as "<folder>".
  static std::map<std::string, std::string> Snapshot(const std::filesystem::path& root) {
    std::map<std::string, std::string> out;
    if (!std::filesystem::exists(root)) return out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      std::string rel = entry.path().lexically_relative(root).string();
      out[rel] = entry.is_directory() ? "<folder>" : Read(entry.path());
    }
    return out;
  }
};

// Sets or clears the immutable flag of a file: the one way to make the rename over a file fail
// for root while its folder stays writable. False where the file system has no such flag.
inline bool Immutable(const std::filesystem::path& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// Runs a shell command; gives its standard output (and error) and whether it succeeded.
inline std::pair<std::string, bool> Shell(const std::string& command) {
  auto ran = dravo::testing::Shell(command);
  return {ran.output, ran.status == 0};
}

// A path quoted for the shell.
inline std::string Quoted(const std::filesystem::path& path) {
  return dravo::testing::Quoted(path.string());
}

// Runs git in the folder; gives its output and whether it succeeded.
inline std::pair<std::string, bool> Git(const std::filesystem::path& folder,
                                        const std::string& args) {
  return Shell("git -C " + Quoted(folder) + " " + args);
}

// A repository in the folder with everything in it committed.
inline bool CommitAll(const std::filesystem::path& folder) {
  return Git(folder, "init -q").second && Git(folder, "add -A").second &&
         Git(folder, "-c user.name=t -c user.email=t@example.com commit -q -m files").second;
}

}  // namespace dravo::vault::testing
