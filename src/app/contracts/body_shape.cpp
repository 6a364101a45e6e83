#include "app/contracts/body_shape.h"

#include "base/strings.h"
#include "platform/capture/decode.h"

namespace dravo::app {
namespace {

// A body file stored brotli-encoded, read decoded: the session's opener undoes gzip and
// deflate only and passes brotli as stored.
class BrotliBody final : public BodyStream {
 public:
  BrotliBody(std::unique_ptr<BodyStream> raw, std::unique_ptr<capture::Reader> decoder)
      : raw_(std::move(raw)), decoder_(std::move(decoder)) {}
  capture::ReadResult Read(std::span<char> buffer) override { return decoder_->Read(buffer); }
  l10n::Result<void> Finish() override {
    decoder_.reset();
    return raw_->Finish();
  }

 private:
  std::unique_ptr<BodyStream> raw_;
  std::unique_ptr<capture::Reader> decoder_;
};

bool Brotli(std::string_view encoding) {
  return base::AsciiLower(base::TrimSpace(encoding)) == "br";
}

}  // namespace

contract::ReadFunc ReaderOf(const base::Context& ctx, capture::Reader& body) {
  return [ctx, &body, ended = false](std::span<char> buffer) mutable -> l10n::Result<std::size_t> {
    if (ended) return 0;
    ContextReader reader(ctx, body);
    auto got = reader.Read(buffer);
    if (got.error) return std::unexpected(*got.error);
    ended = got.end;
    return got.size;
  };
}

l10n::Result<std::unique_ptr<BodyStream>> OpenDecoded(const BodyOpener& open,
                                                      const BodySource& source) {
  auto body = open(source);
  if (body && !source.ref.empty() && Brotli(source.encoding)) {
    auto decoder = capture::NewDecoder(**body, source.encoding);
    if (decoder) {
      body = std::make_unique<BrotliBody>(std::move(*body), std::move(*decoder));
    } else {
      (void)(*body)->Finish();
      body = std::unexpected(decoder.error());
    }
  }
  return body;
}

}  // namespace dravo::app
