#include "app/client/body_coding.h"

#include <zlib.h>

#include "base/strings.h"

namespace dravo::app {

std::optional<Coding> RewritableCoding(std::string_view content_encoding) {
  const std::string coding = base::AsciiLower(base::TrimSpace(content_encoding));
  if (coding.empty()) return Coding::kNone;
  if (coding == "gzip" || coding == "x-gzip") return Coding::kGzip;
  if (coding == "deflate") return Coding::kDeflate;
  return std::nullopt;
}

struct Encoder::State {
  z_stream z{};
  bool ready = false;
  bool finished = false;
};

Encoder::Encoder(Coding coding) : coding_(coding), state_(std::make_unique<State>()) {
  if (coding_ == Coding::kNone) return;
  // 15 window bits; +16 writes the gzip wrapper, negative a raw DEFLATE stream.
  const int bits = coding_ == Coding::kGzip ? 15 + 16 : -15;
  state_->ready = deflateInit2(&state_->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, bits, 8,
                               Z_DEFAULT_STRATEGY) == Z_OK;
}

Encoder::~Encoder() {
  if (state_->ready) deflateEnd(&state_->z);
}

l10n::Result<std::string> Encoder::Write(std::string_view bytes) { return Run(bytes, false); }

l10n::Result<std::string> Encoder::Finish() { return Run({}, true); }

l10n::Result<std::string> Encoder::Run(std::string_view bytes, bool finish) {
  if (coding_ == Coding::kNone) return std::string(bytes);
  if (!state_->ready || state_->finished) {
    return std::unexpected(l10n::Error::Plain("compress body: the stream is not open"));
  }
  z_stream& z = state_->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[16384];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    const int rc = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
    if (rc == Z_STREAM_ERROR) return std::unexpected(l10n::Error::Plain("compress body failed"));
    out.append(buffer, sizeof buffer - z.avail_out);
    if (finish ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) break;
  }
  if (finish) state_->finished = true;
  return out;
}

l10n::Result<std::string> EncodeBytes(Coding coding, std::string_view bytes) {
  Encoder encoder(coding);
  auto head = encoder.Write(bytes);
  if (!head) return head;
  auto tail = encoder.Finish();
  if (!tail) return tail;
  return *head + *tail;
}

}  // namespace dravo::app
