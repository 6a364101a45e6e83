/*
 * Buffers bytes in memory up to a limit and sends the rest to a temporary file. Once the file
 * exists, every later write goes there, so the content is the memory part followed by the file,
 * and a reader returns them in that order. Close drops both parts and removes the file; the
 * destructor calls it too but discards its error.
 */
#include "platform/monitoringreport/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

namespace dravo::monitoringreport {

namespace {

std::string RandomPart() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return std::to_string(random() % 10'000'000'000ull);
}

// Only the last star is replaced: "a*b*c" keeps its first one. Without a star the digits go at the
// end.
std::string NameFrom(const std::string& pattern) {
  const auto star = pattern.rfind('*');
  if (star == std::string::npos) return pattern + RandomPart();
  return pattern.substr(0, star) + RandomPart() + pattern.substr(star + 1);
}

}  // namespace

// Borrows the spool's memory and descriptor, so it must not be used after the spool is closed or
// destroyed. Readers share one file offset; use one at a time and finish before writing more.
class Spool::ContentReader final : public ByteSource {
 public:
  ContentReader(std::string_view memory, int fd) : memory_(memory), fd_(fd) {}

  l10n::Result<std::size_t> Read(std::span<char> buffer) override {
    if (buffer.empty()) return 0;
    if (!memory_.empty()) {
      const std::size_t n = std::min(buffer.size(), memory_.size());
      std::memcpy(buffer.data(), memory_.data(), n);
      memory_.remove_prefix(n);
      // May return less than asked where memory ends; the next call goes on with the file. Only 0
      // for a non-empty buffer means the end.
      return n;
    }
    if (fd_ < 0) return 0;
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::unexpected(l10n::Error::Os("read", "report spool", errno));
    }
  }

 private:
  std::string_view memory_;
  int fd_;
};

Spool::Spool(std::filesystem::path dir, std::string pattern, std::size_t limit)
    : dir_(std::move(dir)), pattern_(std::move(pattern)), limit_(limit) {}

Spool::~Spool() { (void)Close(); }

l10n::Result<void> Spool::Write(std::string_view bytes) {
  // A write is never split: with a limit of 10 and 6 bytes held, 5 more go wholly to the file.
  if (fd_ < 0 && memory_.size() + bytes.size() <= limit_) {
    memory_.append(bytes);
    return {};
  }
  if (fd_ < 0) {
    if (auto r = Spill(); !r) return r;
  }
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(l10n::Error::Os("write", spill_path_.string(), errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

l10n::Result<void> Spool::Spill() {
  if (pattern_.find('/') != std::string::npos)
    return std::unexpected(l10n::Error::Plain("spool file pattern contains a path separator"));
  std::error_code ec;
  std::filesystem::path dir = dir_.empty() ? std::filesystem::temp_directory_path(ec) : dir_;
  if (ec) return std::unexpected(l10n::Error::Os("open", "temporary folder", ec.value()));
  int err = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path path = dir / NameFrom(pattern_);
    // O_EXCL makes a taken name fail with EEXIST, which is the one error worth another random
    // name. Mode 0600 limits the file to its owner.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      fd_ = fd;
      spill_path_ = std::move(path);
      return {};
    }
    err = errno;
    if (err != EEXIST) break;
  }
  return std::unexpected(l10n::Error::Os("open", (dir / pattern_).string(), err));
}

l10n::Result<std::unique_ptr<ByteSource>> Spool::Reader() {
  if (fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) < 0)
    return std::unexpected(l10n::Error::Os("seek", spill_path_.string(), errno));
  return std::make_unique<ContentReader>(memory_, fd_);
}

l10n::Result<void> Spool::Close() {
  // Swapping releases the buffer, while clear() could keep its capacity.
  std::string().swap(memory_);
  if (fd_ < 0) return {};
  std::vector<l10n::Error> failures;
  const int fd = fd_;
  const std::filesystem::path path = std::move(spill_path_);
  // State is reset before the calls that can fail, so a second Close does nothing. A failed close
  // still goes on to unlink.
  fd_ = -1;
  spill_path_.clear();
  if (::close(fd) != 0) failures.push_back(l10n::Error::Os("close", path.string(), errno));
  if (::unlink(path.c_str()) != 0)
    failures.push_back(l10n::Error::Os("remove", path.string(), errno));
  if (auto joined = l10n::JoinAll(std::move(failures))) return std::unexpected(*joined);
  return {};
}

}  // namespace dravo::monitoringreport
