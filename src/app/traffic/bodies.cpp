#include "app/traffic/bodies.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/strings.h"
#include "platform/capture/decode.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/bodyfiles/store.h"
#include "platform/storage/sqlite/database_error.h"

namespace dravo::app {
namespace {

BodySource Source(std::string inline_bytes, std::string ref, const traffic::Header& headers,
                  bool truncated) {
  return BodySource{std::move(inline_bytes), std::move(ref), headers.Get("Content-Encoding"),
                    truncated};
}

// Only these codings are undone when a body file is opened; any other passes as stored.
bool Decompressed(std::string_view encoding) {
  std::string c(base::TrimSpace(encoding));
  std::transform(c.begin(), c.end(), c.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return c == "gzip" || c == "x-gzip" || c == "deflate";
}

class InlineStream final : public BodyStream {
 public:
  explicit InlineStream(std::string bytes) : bytes_(std::move(bytes)) {}

  capture::ReadResult Read(std::span<char> buffer) override {
    std::size_t n = std::min(buffer.size(), bytes_.size() - pos_);
    std::memcpy(buffer.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return {n, pos_ == bytes_.size(), std::nullopt};
  }
  l10n::Result<void> Finish() override { return {}; }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

// The bytes of an open body file as stored.
class FileReader final : public capture::Reader {
 public:
  explicit FileReader(safefs::File file) : file_(std::move(file)) {}

  capture::ReadResult Read(std::span<char> buffer) override {
    if (!file_.is_open()) return {0, false, l10n::Error::Plain("read of a closed body file")};
    if (buffer.empty()) return {};
    while (true) {
      ssize_t n = ::read(file_.fd(), buffer.data(), buffer.size());
      if (n > 0) return {static_cast<std::size_t>(n), false, std::nullopt};
      if (n == 0) return {0, true, std::nullopt};
      if (errno == EINTR) continue;
      return {0, false, l10n::Error::Os("read", file_.path().string(), errno)};
    }
  }
  l10n::Result<void> CloseFile() { return file_.Close(); }

 private:
  safefs::File file_;
};

class FileStream final : public BodyStream {
 public:
  explicit FileStream(safefs::File file) : file_(std::move(file)) {}
  capture::ReadResult Read(std::span<char> buffer) override { return file_.Read(buffer); }
  l10n::Result<void> Finish() override { return file_.CloseFile(); }

 private:
  FileReader file_;
};

// A decompressed body file, cut off after kMaxDecodedBody bytes.
class DecodedStream final : public BodyStream {
 public:
  explicit DecodedStream(std::unique_ptr<FileReader> file) : file_(std::move(file)) {}

  l10n::Result<void> Start(std::string_view encoding) {
    auto decoder = capture::NewDecoder(*file_, encoding);
    if (!decoder) return std::unexpected(decoder.error());
    decoder_ = std::move(*decoder);
    return {};
  }

  capture::ReadResult Read(std::span<char> buffer) override {
    if (produced_ >= kMaxDecodedBody) return {0, true, std::nullopt};
    auto room = static_cast<std::size_t>(kMaxDecodedBody - produced_);
    auto r = decoder_->Read(buffer.first(std::min(buffer.size(), room)));
    produced_ += static_cast<std::int64_t>(r.size);
    if (produced_ >= kMaxDecodedBody && !r.error) r.end = true;
    return r;
  }

  l10n::Result<void> Finish() override {
    std::vector<l10n::Error> errors;
    if (decoder_) decoder_->Close();
    if (auto closed = file_->CloseFile(); !closed) errors.push_back(closed.error());
    if (auto joined = l10n::JoinAll(std::move(errors))) return std::unexpected(*joined);
    return {};
  }

 private:
  std::unique_ptr<FileReader> file_;
  std::unique_ptr<capture::Reader> decoder_;
  std::int64_t produced_ = 0;
};

}  // namespace

l10n::Result<BodySource> BodyOf(std::string_view part, const traffic::Detail& exchange) {
  if (part == "request") {
    return Source(exchange.request_body, exchange.request_body_ref, exchange.request_headers,
                  exchange.request_truncated);
  }
  if (part == "response") {
    return Source(exchange.response_body, exchange.response_body_ref, exchange.response_headers,
                  exchange.response_truncated);
  }
  if (part == "upstream") {
    if (!exchange.upstream) return BodySource{};
    const auto& up = *exchange.upstream;
    return Source(up.body, up.body_ref, up.headers, up.truncated);
  }
  return std::unexpected(l10n::Error::New("core.exchange-bodies.error.unknown-part"));
}

l10n::Result<std::unique_ptr<BodyStream>> OpenBody(const bodyfiles::Store& bodies,
                                                   const BodySource& source) {
  if (source.ref.empty()) return std::make_unique<InlineStream>(source.inline_bytes);
  auto file = bodies.Open(source.ref);
  if (!file) return std::unexpected(file.error());
  if (!Decompressed(source.encoding)) return std::make_unique<FileStream>(std::move(*file));
  auto decoded = std::make_unique<DecodedStream>(std::make_unique<FileReader>(std::move(*file)));
  if (auto started = decoded->Start(source.encoding); !started) {
    (void)decoded->Finish();
    return std::unexpected(l10n::Error::Wrap(started.error(), "core.exchange-bodies.error.decode"));
  }
  return decoded;
}

capture::ReadResult ContextReader::Read(std::span<char> buffer) {
  if (auto ended = sqlite::ContextError(ctx_)) return {0, false, *ended};
  return source_->Read(buffer);
}

}  // namespace dravo::app
