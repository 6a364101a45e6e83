#include "platform/safefs/safefs.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>

#include "platform/safefs/temporary_names.h"

// g++ 12 warns of overlapping copies inside std::string where a short literal is assigned,
// prepended or appended (GCC bug 105329, a known false positive of its optimiser).
#pragma GCC diagnostic ignored "-Wrestrict"

namespace dravo::safefs {

namespace fs = std::filesystem;

const Error kSymbolicLink =
    Error::Sentinel("platform.safefs.error.symbolic-link-instead-file-folder");
const Error kNotRegular = Error::Sentinel("platform.safefs.error.not-regular-file");
const Error kNotFolder = Error::Sentinel("platform.safefs.error.not-folder");
const Error kTooLarge = Error::Sentinel("platform.safefs.error.file-too-large");
const Error kOutside = Error::Sentinel("platform.safefs.error.path-goes-outside-allowed-folder");

namespace {

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  info.size = st.st_size;
  info.mode = st.st_mode;
  info.device = st.st_dev;
  info.inode = st.st_ino;
  info.modified = base::Time{std::chrono::seconds{st.st_mtim.tv_sec} +
                             std::chrono::nanoseconds{st.st_mtim.tv_nsec}};
  info.links = st.st_nlink;
  info.changed = base::Time{std::chrono::seconds{st.st_ctim.tv_sec} +
                            std::chrono::nanoseconds{st.st_ctim.tv_nsec}};
  return info;
}

std::string BaseName(const fs::path& path) { return path.filename().string(); }

Error Refusal(const std::string& name, const Error& fixed) { return Error::Named(name, fixed); }

Result<void> RequireRegular(const fs::path& path, const FileInfo& info) {
  if (info.IsSymlink()) return std::unexpected(Refusal(BaseName(path), kSymbolicLink));
  if (!info.IsRegular()) return std::unexpected(Refusal(BaseName(path), kNotRegular));
  return {};
}

}  // namespace

bool FileInfo::IsRegular() const { return S_ISREG(mode); }
bool FileInfo::IsDir() const { return S_ISDIR(mode); }
bool FileInfo::IsSymlink() const { return S_ISLNK(mode); }

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> File::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::Os("write", path_.string(), errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::string> File::Read(std::size_t max, std::size_t expected) {
  std::string out;
  // One byte past the expected size finds the end in the first read.
  std::size_t chunk = std::min<std::size_t>(max, expected > 0 ? expected + 1 : 1 << 16);
  while (out.size() < max) {
    std::size_t want = std::min(chunk, max - out.size());
    std::size_t old = out.size();
    out.resize(old + want);
    ssize_t n = ::read(fd_, out.data() + old, want);
    if (n < 0) {
      out.resize(old);
      if (errno == EINTR) continue;
      return std::unexpected(Error::Os("read", path_.string(), errno));
    }
    out.resize(old + static_cast<std::size_t>(n));
    if (n == 0) break;
    // A short read is most likely the end: look with a small step before growing.
    if (static_cast<std::size_t>(n) < want) {
      chunk = 1 << 12;
    } else if (chunk < (1u << 22)) {
      chunk *= 2;
    }
  }
  return out;
}

Result<FileInfo> File::Stat() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return std::unexpected(Error::Os("stat", path_.string(), errno));
  return InfoOf(st);
}

bool File::OnLocalDisk() const {
  struct statfs fs;
  if (::fstatfs(fd_, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

Result<void> File::Sync() {
  if (::fsync(fd_) != 0) return std::unexpected(Error::Os("sync", path_.string(), errno));
  return {};
}

Result<void> File::Close() {
  if (fd_ < 0) return {};
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return std::unexpected(Error::Os("close", path_.string(), errno));
  return {};
}

Result<FileInfo> Lstat(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0)
    return std::unexpected(Error::Os("lstat", path.string(), errno));
  return InfoOf(st);
}

Result<FileInfo> Stat(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return std::unexpected(Error::Os("stat", path.string(), errno));
  return InfoOf(st);
}

Result<File> Open(const fs::path& path, FileInfo* info) {
  auto before = Lstat(path);
  if (!before) return std::unexpected(before.error());
  if (auto r = RequireRegular(path, *before); !r) return std::unexpected(r.error());
  // O_NOFOLLOW and O_NONBLOCK: a link or FIFO swapped in meanwhile neither redirects nor blocks.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) return std::unexpected(Refusal(BaseName(path), kSymbolicLink));
    return std::unexpected(Error::Os("open", path.string(), errno));
  }
  File file(fd, path);
  auto after = file.Stat();
  if (!after || !after->SameFile(*before) || !after->IsRegular()) {
    return std::unexpected(Refusal(BaseName(path), kNotRegular));
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (info) *info = *after;
  return file;
}

Result<std::string> ReadFile(const fs::path& path, std::int64_t limit) {
  FileInfo info;
  auto file = Open(path, &info);
  if (!file) return std::unexpected(file.error());
  if (info.size > limit) return std::unexpected(Refusal(BaseName(path), kTooLarge));
  auto bytes = file->Read(static_cast<std::size_t>(limit) + 1, static_cast<std::size_t>(info.size));
  if (!bytes) return std::unexpected(bytes.error());
  if (static_cast<std::int64_t>(bytes->size()) > limit) {
    return std::unexpected(Refusal(BaseName(path), kTooLarge));
  }
  return bytes;
}

Result<void> WriteNew(const fs::path& path, std::string_view bytes, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) {
    return std::unexpected(Error::Wrap(Error::Os("open", path.string(), errno),
                                       "platform.safefs.error.create", {{"file", BaseName(path)}}));
  }
  File file(fd, path);
  std::vector<Error> failures;
  if (auto w = file.Write(bytes); !w) failures.push_back(w.error());
  if (auto c = file.Close(); !c) failures.push_back(c.error());
  if (!failures.empty()) {
    ::unlink(path.c_str());
    return std::unexpected(Error::Wrap(*l10n::JoinAll(std::move(failures)),
                                       "platform.safefs.error.write", {{"file", BaseName(path)}}));
  }
  return {};
}

namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryDigits = 10;  // below 10^10

}  // namespace

bool IsTemporaryName(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(kTemporarySuffix)) return false;
  name.remove_prefix(1);
  name.remove_suffix(kTemporarySuffix.size());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view digits = name.substr(dot + 1);
  if (digits.empty() || digits.size() > kTemporaryDigits) return false;
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<File> CreateTemporary(const fs::path& path, mode_t mode) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  int err = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path temp = dir / ("." + BaseName(path) + "." + std::to_string(random() % 10000000000ull) +
                           std::string(kTemporarySuffix));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) return File(fd, temp);
    err = errno;
    if (err != EEXIST) break;
  }
  return std::unexpected(
      Error::Wrap(Error::Os("open", (dir / ("." + BaseName(path) + ".*.tmp")).string(), err),
                  "platform.safefs.error.create-temporary-file", {{"file", BaseName(path)}}));
}

namespace {

Result<void> Complete(File& temp, mode_t mode, const std::function<Result<void>(File&)>& write) {
  if (::fchmod(temp.fd(), mode) != 0)
    return std::unexpected(Error::Os("chmod", temp.path().string(), errno));
  if (auto r = write(temp); !r) return r;
  if (auto r = temp.Sync(); !r) return r;
  return temp.Close();
}

Result<void> ReplaceWithMode(const fs::path& path, mode_t mode, bool keep_existing_mode,
                             const std::function<Result<void>(File&)>& write) {
  if (keep_existing_mode) {
    if (auto info = Lstat(path); info && !info->IsSymlink()) mode = info->mode & 0777;
  }
  auto temp = CreateTemporary(path, mode);
  if (!temp) return std::unexpected(temp.error());
  fs::path temp_path = temp->path();
  if (auto r = Complete(*temp, mode, write); !r) {
    temp->Close();
    ::unlink(temp_path.c_str());
    return std::unexpected(
        Error::Wrap(r.error(), "platform.safefs.error.write", {{"file", BaseName(path)}}));
  }
  if (::rename(temp_path.c_str(), path.c_str()) != 0) {
    Error cause = Error::Os("rename", temp_path.string() + " " + path.string(), errno);
    ::unlink(temp_path.c_str());
    return std::unexpected(
        Error::Wrap(cause, "platform.safefs.error.replace", {{"file", BaseName(path)}}));
  }
  return {};
}

}  // namespace

Result<void> Replace(const fs::path& path, mode_t mode,
                     const std::function<Result<void>(File&)>& write) {
  return ReplaceWithMode(path, mode, true, write);
}

Result<void> WriteFile(const fs::path& path, std::string_view bytes, mode_t mode) {
  return Replace(path, mode, [bytes](File& f) { return f.Write(bytes); });
}

Result<void> WritePrivateFile(const fs::path& path, std::string_view bytes, mode_t mode) {
  return ReplaceWithMode(path, mode, false, [bytes](File& f) { return f.Write(bytes); });
}

Result<void> MakeFolders(const fs::path& dir, mode_t mode) {
  if (dir.empty()) return {};
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(Error::Os("mkdir", dir.string(), ENOTDIR));
  }
  fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto r = MakeFolders(parent, mode); !r) return r;
  }
  if (::mkdir(dir.c_str(), mode) != 0) {
    int err = errno;
    // Made meanwhile by someone else: fine as long as it is a folder now.
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return std::unexpected(Error::Os("mkdir", dir.string(), err));
  }
  return {};
}

Result<void> CheckDir(const fs::path& path) {
  auto info = Lstat(path);
  if (!info) {
    if (l10n::IsNotExist(info.error())) return {};
    return std::unexpected(info.error());
  }
  if (info->IsSymlink()) return std::unexpected(Refusal(path.string(), kSymbolicLink));
  if (info->IsDir()) return {};
  return std::unexpected(Refusal(path.string(), kNotFolder));
}

Result<void> CheckFile(const fs::path& path) {
  auto info = Lstat(path);
  if (!info) {
    if (l10n::IsNotExist(info.error())) return {};
    return std::unexpected(info.error());
  }
  return RequireRegular(path, *info);
}

Result<void> Within(const fs::path& root, const fs::path& path) {
  fs::path clean_root = root.lexically_normal();
  fs::path clean_path = path.lexically_normal();
  if (clean_root.is_absolute() != clean_path.is_absolute()) return std::unexpected(kOutside);
  fs::path rel = clean_path.lexically_relative(clean_root);
  std::string rel_text = rel.string();
  if (rel.empty() || rel_text == ".." || rel_text.starts_with("../") || rel.is_absolute()) {
    return std::unexpected(kOutside);
  }
  if (auto r = CheckDir(clean_root); !r) return r;
  fs::path position = clean_root;
  for (const auto& part : rel) {
    if (part.empty() || part == ".") continue;
    position /= part;
    auto info = Lstat(position);
    if (!info) {
      if (l10n::IsNotExist(info.error())) return {};
      return std::unexpected(info.error());
    }
    if (info->IsSymlink()) return std::unexpected(Refusal(position.string(), kSymbolicLink));
  }
  return {};
}

Result<std::filesystem::path> SetAside(const std::filesystem::path& path) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  const std::string base = path.string() + ".bad-" + std::to_string(seconds);
  // A second file set aside within the same second takes the next free name rather than
  // replacing the first.
  for (int n = 1;; ++n) {
    std::filesystem::path backup = n == 1 ? base : base + "-" + std::to_string(n);
    int moved = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, backup.c_str(), RENAME_NOREPLACE);
    // A file system without the flag gets the plain rename.
    if (moved != 0 && errno == EINVAL) moved = ::rename(path.c_str(), backup.c_str());
    if (moved == 0) return backup;
    if (errno != EEXIST || n == 1000) {
      return std::unexpected(Error::Os("rename", path.string() + " " + backup.string(), errno));
    }
  }
}

}  // namespace dravo::safefs
