#include "platform/updater/download.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/safefs/safefs.h"
#include "platform/updater/errors.h"
#include "platform/updater/feed.h"
#include "platform/updater/http.h"

namespace dravo::updater {

namespace {

using l10n::Error;

bool Matches(const std::filesystem::path& path, const update::Artifact& artifact) {
  auto info = safefs::Lstat(path);
  if (!info || !info->IsRegular() || info->size != artifact.size) return false;
  auto digest = FileSHA256(path);
  return digest && *digest == artifact.sha256;
}

std::int64_t PartLength(const std::filesystem::path& part) {
  auto info = safefs::Lstat(part);
  return info && info->IsRegular() ? info->size : 0;
}

// One request into the partial file, resuming from its length.
l10n::Result<void> Resume(const base::Context& ctx, const Downloader& downloader,
                          const std::string& url, const std::filesystem::path& part,
                          const Progress& progress, std::int64_t size) {
  std::int64_t have = PartLength(part);
  if (have >= size) {
    ::unlink(part.c_str());
    have = 0;
  }
  std::vector<std::string> headers{"User-Agent: " + downloader.user_agent};
  if (have > 0) headers.push_back("Range: bytes=" + std::to_string(have) + "-");

  safefs::File file;
  std::int64_t done = have;
  std::optional<Error> failure;
  auto answer = detail::Get(
      ctx, url, headers,
      [&](long status, std::string_view data) {
        if (status != 200 && status != 206) return false;
        if (!file.is_open()) {
          const bool restart = status == 200;
          if (restart) done = 0;
          const int flags =
              O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (restart ? O_TRUNC : O_APPEND);
          const int fd = ::open(part.c_str(), flags, 0600);
          if (fd < 0) {
            failure = Error::Wrap(Error::Os("open", part.string(), errno),
                                  "platform.updater.error.open-download-file");
            return false;
          }
          file = safefs::File(fd, part);
        }
        const std::int64_t room = size - done;
        if (room <= 0) return false;
        if (static_cast<std::int64_t>(data.size()) > room) data = data.substr(0, room);
        if (auto written = file.Write(data); !written) {
          failure = Error::Wrap(written.error(), "platform.updater.error.download-build");
          return false;
        }
        done += static_cast<std::int64_t>(data.size());
        if (progress) progress(done, size);
        return done < size;
      },
      downloader.timeout);
  std::optional<Error> closed;
  if (file.is_open()) {
    if (auto result = file.Close(); !result) closed = result.error();
  }
  if (failure) return std::unexpected(*failure);
  if (!answer)
    return std::unexpected(Error::Wrap(answer.error(), "platform.updater.error.download-build"));
  if (answer->status != 200 && answer->status != 206) {
    return std::unexpected(Error::New("platform.updater.error.update-server-responded",
                                      {{"status", answer->status_line}}));
  }
  if (closed) return std::unexpected(Error::Wrap(*closed, "platform.updater.error.write-build"));
  if (done != size) {
    return std::unexpected(Error::New("platform.updater.error.download-stopped-bytes",
                                      {{"done", PartLength(part)}, {"total", size}}));
  }
  return {};
}

}  // namespace

l10n::Result<std::string> FileSHA256(const std::filesystem::path& path) {
  auto file = safefs::Open(path);
  if (!file) return std::unexpected(file.error());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1)
    return std::unexpected(Error::Plain("SHA-256 is not available"));
  for (;;) {
    auto chunk = file->Read(256 * 1024);
    if (!chunk) return std::unexpected(chunk.error());
    if (chunk->empty()) break;
    EVP_DigestUpdate(md.get(), chunk->data(), chunk->size());
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(md.get(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 15]);
  }
  return hex;
}

l10n::Result<void> Downloader::Fetch(const base::Context& ctx, const std::string& url,
                                     const std::filesystem::path& target, const Progress& progress,
                                     const update::Artifact& artifact) const {
  if (Matches(target, artifact)) {
    if (progress) progress(artifact.size, artifact.size);
    return {};
  }
  if (auto secure = RequireSecure(url); !secure) return secure;
  if (auto made = safefs::MakeFolders(target.parent_path(), 0700); !made)
    return std::unexpected(
        Error::Wrap(made.error(), "platform.updater.error.create-download-folder"));
  std::filesystem::path part = target;
  part += ".part";
  if (auto resumed = Resume(ctx, *this, url, part, progress, artifact.size); !resumed)
    return resumed;
  if (!Matches(part, artifact)) {
    ::unlink(part.c_str());
    return std::unexpected(kDownloadMismatch);
  }
  if (::rename(part.c_str(), target.c_str()) != 0)
    return std::unexpected(Error::Wrap(Error::Os("rename", part.string(), errno),
                                       "platform.updater.error.save-downloaded-build"));
  return {};
}

}  // namespace dravo::updater
