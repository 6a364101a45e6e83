#include "app/mocks/mock_bodies.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "base/base64.h"
#include "base/utf8.h"
#include "platform/safefs/safefs.h"

namespace dravo::app::mockbodies {
namespace {

std::string LastElement(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// Reads an open body file from where it stands; the file closes with the reader.
l10n::Result<std::size_t> ReadSome(safefs::File& file, std::span<char> buffer) {
  while (true) {
    ssize_t n = ::read(file.fd(), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR)
      return std::unexpected(l10n::Error::Os("read", file.path().string(), errno));
  }
}

// An open body file as the engine's or the proxy's reader; the file closes with it.
template <class Reader>
class FileReader final : public Reader {
 public:
  explicit FileReader(safefs::File file) : file_(std::move(file)) {}
  l10n::Result<std::size_t> Read(std::span<char> buffer) override {
    return ReadSome(file_, buffer);
  }

 private:
  safefs::File file_;
};

}  // namespace

mockserver::OpenedBody StreamedBody(vault::OpenedBody opened) {
  return mockserver::OpenedBody{
      std::make_unique<FileReader<mockserver::BodyStream>>(std::move(opened.file)), opened.size};
}

proxy::BodyOpener OpenStubBody(const std::string& path) {
  if (path.empty()) return nullptr;
  return [path]() -> l10n::Result<proxy::OpenedBody> {
    auto opened = vault::OpenBody(path);
    if (!opened) return std::unexpected(opened.error());
    return proxy::OpenedBody{
        std::make_unique<FileReader<proxy::BodyReader>>(std::move(opened->file)), opened->size};
  };
}

std::vector<mocks::Header> ResponseHeaders(const mocks::Response& response) {
  std::vector<mocks::Header> headers = response.headers;
  if (response.body_file.empty()) return headers;
  mocks::Header* content_type = nullptr;
  for (auto& header : headers) {
    if (base::utf8::EqualFold(header.name, "Content-Type")) {
      content_type = &header;
      break;
    }
  }
  if (content_type && !content_type->value.empty()) return headers;
  std::string media = vault::BodyContentType(response.body_file);
  if (media.empty()) return headers;
  // An empty Content-Type is filled in, never followed by a second one.
  if (content_type) {
    content_type->value = std::move(media);
  } else {
    headers.push_back({"Content-Type", std::move(media)});
  }
  return headers;
}

std::pair<BodyFileInfo, bool> DescribeBody(const std::string& path) {
  if (path.empty()) return {BodyFileInfo{}, true};
  auto read = vault::ReadBody(path);
  if (!read) {
    BodyFileInfo missing;
    missing.name = LastElement(path);
    return {std::move(missing), false};
  }
  return {std::move(*read), true};
}

l10n::Result<std::string> BodyPreview(const std::string& path) {
  std::string media = vault::BodyContentType(path);
  if (!media.starts_with("image/")) return std::string();
  auto opened = vault::OpenBody(path);
  if (!opened) return std::unexpected(opened.error());
  if (opened->size > kPreviewLimit) return std::string();
  auto bytes = opened->file.Read(static_cast<std::size_t>(kPreviewLimit));
  if (!bytes) {
    return std::unexpected(l10n::Error::Wrap(bytes.error(), "core.mock-bodies.error.read-body"));
  }
  return "data:" + media + ";base64," + base::Base64Encode(*bytes);
}

l10n::Result<ChosenFile> DescribeChosenFile(const std::string& path) {
  // The link itself is examined: a workspace never reads through a symbolic link.
  auto info = safefs::Lstat(path);
  if (!info) {
    return std::unexpected(l10n::Error::Wrap(info.error(), "core.mock-bodies.error.read-chosen"));
  }
  std::string name = LastElement(path);
  if (!info->IsRegular()) {
    return std::unexpected(l10n::Error::New("core.mock-bodies.error.not-file", {{"file", name}}));
  }
  return ChosenFile{path, std::move(name), info->size, vault::BodyContentType(path)};
}

}  // namespace dravo::app::mockbodies
