// Reply bodies from memory and from files.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mockserver/server.h"

namespace dravo::mockserver {
namespace {

class BytesStream final : public BodyStream {
 public:
  explicit BytesStream(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}
  l10n::Result<std::size_t> Read(std::span<char> buffer) override {
    std::size_t n = std::min(buffer.size(), bytes_->size() - at_);
    std::memcpy(buffer.data(), bytes_->data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::shared_ptr<const std::string> bytes_;
  std::size_t at_ = 0;
};

class FileStream final : public BodyStream {
 public:
  FileStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~FileStream() override { ::close(fd_); }
  l10n::Result<std::size_t> Read(std::span<char> buffer) override {
    while (true) {
      ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::unexpected(l10n::Error::Os("read", path_, errno));
    }
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

BodyOpener BytesBody(std::string bytes) {
  auto held = std::make_shared<const std::string>(std::move(bytes));
  return [held]() -> l10n::Result<OpenedBody> {
    return OpenedBody{std::make_unique<BytesStream>(held), static_cast<std::int64_t>(held->size()),
                      held};
  };
}

BodyOpener FileBody(std::string path) {
  return [path]() -> l10n::Result<OpenedBody> {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(l10n::Error::Os("open", path, errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      int err = S_ISREG(st.st_mode) ? errno : EISDIR;
      ::close(fd);
      return std::unexpected(l10n::Error::Os("open", path, err));
    }
    return OpenedBody{std::make_unique<FileStream>(fd, path),
                      static_cast<std::int64_t>(st.st_size)};
  };
}

}  // namespace dravo::mockserver
