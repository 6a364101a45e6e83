#pragma once

// File primitives for folders that belong to the user: reads that refuse symbolic links and
// special files and stop at a size limit, exclusive creation, atomic replacement, and checks that
// a path stays below a root without passing through a symbolic link.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/time.h"
#include "l10n/error.h"

namespace dravo::safefs {

using l10n::Error;
using l10n::Result;

extern const Error kSymbolicLink;
extern const Error kNotRegular;
extern const Error kNotFolder;
extern const Error kTooLarge;
extern const Error kOutside;

// Size limits of reads.
inline constexpr std::int64_t kWorkspaceFileLimit = 16 << 20;

struct FileInfo {
  std::int64_t size = 0;
  mode_t mode = 0;  // st_mode: type and permission bits
  dev_t device = 0;
  ino_t inode = 0;
  base::Time modified;
  base::Time changed;  // st_ctim: any write or change of the inode moves it
  std::uint64_t links = 0;

  bool IsRegular() const;
  bool IsDir() const;
  bool IsSymlink() const;
  bool SameFile(const FileInfo& other) const {
    return device == other.device && inode == other.inode;
  }
};

// An open file descriptor, closed when the object goes.
class File {
 public:
  File() = default;
  explicit File(int fd, std::filesystem::path path = {}) : fd_(fd), path_(std::move(path)) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  const std::filesystem::path& path() const { return path_; }
  Result<void> Write(std::string_view bytes);
  // Reads up to `max` bytes (fewer at the end of the file). `expected`, the size the file had
  // when looked at, sizes the first read so that a small file costs no large zeroed buffer.
  Result<std::string> Read(std::size_t max, std::size_t expected = 0);
  Result<FileInfo> Stat() const;
  // On a local disk's file system, where an open file whose last name was removed or replaced
  // has no links left; a network file system may keep it under a name of its own instead.
  bool OnLocalDisk() const;
  Result<void> Sync();
  Result<void> Close();

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// Information about a path without following a final symbolic link.
Result<FileInfo> Lstat(const std::filesystem::path& path);
// The same, following links.
Result<FileInfo> Stat(const std::filesystem::path& path);

// Opens a regular file for reading; a symbolic link or special file is refused.
Result<File> Open(const std::filesystem::path& path, FileInfo* info = nullptr);
Result<std::string> ReadFile(const std::filesystem::path& path, std::int64_t limit);
// Creates the file, which must not exist yet; a partly written file is removed.
Result<void> WriteNew(const std::filesystem::path& path, std::string_view bytes, mode_t mode);
// Creates a hidden temporary file beside `path` (".name.<random>.tmp"), exclusively and without
// following a link, with `mode` as the umask leaves it.
Result<File> CreateTemporary(const std::filesystem::path& path, mode_t mode);
// Writes a temporary file beside the target and renames it over the target. An existing
// target's permission bits win over `mode`.
Result<void> Replace(const std::filesystem::path& path, mode_t mode,
                     const std::function<Result<void>(File&)>& write);
Result<void> WriteFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode);
// As WriteFile, but the file ends with exactly `mode` whatever an existing file had (secrets).
Result<void> WritePrivateFile(const std::filesystem::path& path, std::string_view bytes,
                              mode_t mode = 0600);

// Creates the folder and its missing parents, each with `mode`; an existing folder (or a link to
// one) passes, anything else in the way fails.
Result<void> MakeFolders(const std::filesystem::path& dir, mode_t mode);

// Moves a damaged file out of the way, to its name, ".bad-" and the Unix seconds, so that a later
// write keeps what it held; gives the new path.
Result<std::filesystem::path> SetAside(const std::filesystem::path& path);
// A missing path or a real folder passes.
Result<void> CheckDir(const std::filesystem::path& path);
// A missing path or a regular file passes.
Result<void> CheckFile(const std::filesystem::path& path);
// The path lies inside the root and no existing part of it below the root is a symbolic link.
Result<void> Within(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace dravo::safefs
