#include "platform/capture/decode.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace dravo::capture {
namespace {

std::string NormalCoding(std::string_view coding) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!coding.empty() && blank(coding.front())) coding.remove_prefix(1);
  while (!coding.empty() && blank(coding.back())) coding.remove_suffix(1);
  std::string out(coding);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

class StringReader : public Reader {
 public:
  explicit StringReader(std::string_view bytes) : bytes_(bytes) {}
  ReadResult Read(std::span<char> buffer) override {
    std::size_t n = std::min(buffer.size(), bytes_.size());
    std::memcpy(buffer.data(), bytes_.data(), n);
    bytes_.remove_prefix(n);
    return {n, bytes_.empty(), std::nullopt};
  }

 private:
  std::string_view bytes_;
};

// The input side shared by the decoders: compressed bytes pulled from the source as needed.
class StreamDecoder : public Reader {
 public:
  explicit StreamDecoder(Reader& source) : source_(source), in_(kInputSize) {}

  ReadResult Read(std::span<char> buffer) final {
    if (error_) return {0, false, error_};
    if (done_ || closed_) return {0, true, std::nullopt};
    if (buffer.empty()) return {};
    ReadResult r = Produce(buffer);
    if (r.error) error_ = r.error;
    if (r.end) done_ = true;
    return r;
  }

  void Close() override { closed_ = true; }

  // The compressed data ended before the stream was complete.
  bool unexpected_end() const { return unexpected_end_; }

 protected:
  static constexpr std::size_t kInputSize = 16 * 1024;

  // Fills `buffer` with decoded bytes: some, or the end, or an error.
  virtual ReadResult Produce(std::span<char> buffer) = 0;

  std::size_t available() const { return in_len_ - in_pos_; }
  const unsigned char* input() const {
    return reinterpret_cast<const unsigned char*>(in_.data()) + in_pos_;
  }
  void Consume(std::size_t n) { in_pos_ += n; }
  bool source_ended() const { return source_end_; }

  // Reads more compressed bytes when the buffer is used up; false when there are no more (or
  // the source failed: `source_error` tells).
  bool Fill() {
    if (available() > 0) return true;
    in_pos_ = in_len_ = 0;
    while (!source_end_) {
      ReadResult r = source_.Read(std::span<char>(in_.data(), in_.size()));
      in_len_ = r.size;
      if (r.end) source_end_ = true;
      if (r.error) {
        source_error_ = r.error;
        source_end_ = true;
      }
      if (in_len_ > 0) return true;
    }
    return false;
  }

  // Makes sure at least `n` bytes are buffered, when the source has them.
  void Want(std::size_t n) {
    if (in_pos_ > 0) {
      std::memmove(in_.data(), in_.data() + in_pos_, available());
      in_len_ -= in_pos_;
      in_pos_ = 0;
    }
    while (in_len_ < n && !source_end_) {
      ReadResult r = source_.Read(std::span<char>(in_.data() + in_len_, in_.size() - in_len_));
      in_len_ += r.size;
      if (r.end) source_end_ = true;
      if (r.error) {
        source_error_ = r.error;
        source_end_ = true;
      }
    }
  }

  ReadResult EarlyEnd(std::size_t produced) {
    if (source_error_) return {produced, false, source_error_};
    unexpected_end_ = true;
    return {produced, false, l10n::Error::Plain("unexpected EOF")};
  }

  std::optional<l10n::Error> source_error_;

 private:
  Reader& source_;
  std::vector<char> in_;
  std::size_t in_pos_ = 0;
  std::size_t in_len_ = 0;
  bool source_end_ = false;
  bool unexpected_end_ = false;
  bool done_ = false;
  bool closed_ = false;
  std::optional<l10n::Error> error_;
};

// gzip (RFC 1952, members one after another) and zlib or raw DEFLATE (RFC 1950, 1951).
class ZlibDecoder : public StreamDecoder {
 public:
  enum class Form { kGzip, kZlib, kRaw };

  ZlibDecoder(Reader& source, Form form) : StreamDecoder(source), form_(form) {}
  ~ZlibDecoder() override {
    if (ready_) inflateEnd(&z_);
  }

  l10n::Result<void> Start() {
    if (form_ == Form::kGzip) {
      Want(10);
      if (source_error_ && available() < 10) return std::unexpected(*source_error_);
      if (available() < 10) {
        return std::unexpected(l10n::Error::Plain(available() == 0 ? "EOF" : "unexpected EOF"));
      }
      const unsigned char* h = input();
      if (h[0] != 0x1f || h[1] != 0x8b || h[2] != 8) {
        return std::unexpected(l10n::Error::Plain("gzip: invalid header"));
      }
    } else {
      // Servers send deflate with the zlib wrapper (as the HTTP standard says); some send the
      // bare DEFLATE data. The wrapper's two bytes tell them apart.
      Want(2);
      if (source_error_ && available() < 2) return std::unexpected(*source_error_);
      form_ = LooksZlib() ? Form::kZlib : Form::kRaw;
    }
    int bits = form_ == Form::kGzip ? 15 + 16 : form_ == Form::kZlib ? 15 : -15;
    std::memset(&z_, 0, sizeof z_);
    if (inflateInit2(&z_, bits) != Z_OK) {
      return std::unexpected(l10n::Error::Plain("flate: out of memory"));
    }
    ready_ = true;
    return {};
  }

 protected:
  ReadResult Produce(std::span<char> buffer) override {
    z_.next_out = reinterpret_cast<Bytef*>(buffer.data());
    z_.avail_out = static_cast<uInt>(std::min<std::size_t>(buffer.size(), 1u << 30));
    const std::size_t room = z_.avail_out;
    auto produced = [&] { return room - z_.avail_out; };
    while (true) {
      if (between_members_) {
        // Another gzip member may follow; the end of the data is a clean end.
        if (!Fill()) {
          if (source_error_) return {produced(), false, source_error_};
          return {produced(), true, std::nullopt};
        }
        inflateReset(&z_);
        between_members_ = false;
      }
      // Without new input zlib may still hold output of what it already took.
      bool have = Fill();
      z_.next_in = const_cast<Bytef*>(input());
      z_.avail_in = static_cast<uInt>(available());
      int rc = inflate(&z_, Z_NO_FLUSH);
      Consume(available() - z_.avail_in);
      if (rc == Z_STREAM_END) {
        if (form_ != Form::kGzip) return {produced(), true, std::nullopt};
        between_members_ = true;
        continue;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        std::string what = form_ == Form::kGzip ? "gzip: " : "flate: ";
        what +=
            z_.msg ? z_.msg : (rc == Z_NEED_DICT ? "needs a preset dictionary" : "corrupt input");
        return {produced(), false, l10n::Error::Plain(what)};
      }
      if (produced() > 0) return {produced(), false, std::nullopt};
      if (!have) return EarlyEnd(0);
    }
  }

 private:
  bool LooksZlib() const {
    if (available() < 2) return false;
    unsigned cmf = input()[0], flg = input()[1];
    return (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0 && (flg & 0x20) == 0;
  }

  Form form_;
  z_stream z_{};
  bool ready_ = false;
  bool between_members_ = false;
};

class BrotliReader : public StreamDecoder {
 public:
  explicit BrotliReader(Reader& source)
      : StreamDecoder(source), state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
  ~BrotliReader() override {
    if (state_) BrotliDecoderDestroyInstance(state_);
  }
  bool ok() const { return state_ != nullptr; }

 protected:
  ReadResult Produce(std::span<char> buffer) override {
    std::size_t avail_out = buffer.size();
    auto* next_out = reinterpret_cast<std::uint8_t*>(buffer.data());
    auto produced = [&] { return buffer.size() - avail_out; };
    while (true) {
      if (needs_input_ && available() == 0 && !Fill()) {
        if (produced() > 0) return {produced(), false, std::nullopt};
        return EarlyEnd(0);
      }
      std::size_t avail_in = available();
      const std::uint8_t* next_in = input();
      std::size_t before = avail_in;
      BrotliDecoderResult rc = BrotliDecoderDecompressStream(state_, &avail_in, &next_in,
                                                             &avail_out, &next_out, nullptr);
      Consume(before - avail_in);
      switch (rc) {
        case BROTLI_DECODER_RESULT_SUCCESS:
          return {produced(), true, std::nullopt};
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
          needs_input_ = false;
          return {produced(), false, std::nullopt};
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
          needs_input_ = true;
          if (produced() > 0 && avail_out == 0) return {produced(), false, std::nullopt};
          break;
        default:
          return {produced(), false,
                  l10n::Error::Plain(std::string("brotli: ") +
                                     BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state_)))};
      }
    }
  }

 private:
  BrotliDecoderState* state_;
  bool needs_input_ = true;
};

l10n::Result<std::unique_ptr<StreamDecoder>> MakeDecoder(Reader& source, std::string_view coding) {
  std::string c = NormalCoding(coding);
  if (c == "gzip" || c == "x-gzip" || c == "deflate") {
    auto decoder = std::make_unique<ZlibDecoder>(
        source, c == "deflate" ? ZlibDecoder::Form::kZlib : ZlibDecoder::Form::kGzip);
    if (auto started = decoder->Start(); !started) return std::unexpected(started.error());
    return decoder;
  }
  if (c == "br") {
    auto decoder = std::make_unique<BrotliReader>(source);
    if (!decoder->ok()) return std::unexpected(l10n::Error::Plain("brotli: out of memory"));
    return decoder;
  }
  return nullptr;
}

}  // namespace

bool Decodable(std::string_view coding) {
  std::string c = NormalCoding(coding);
  return c == "gzip" || c == "x-gzip" || c == "deflate" || c == "br";
}

l10n::Result<std::unique_ptr<Reader>> NewDecoder(Reader& source, std::string_view coding) {
  auto decoder = MakeDecoder(source, coding);
  if (!decoder) return std::unexpected(decoder.error());
  return std::unique_ptr<Reader>(std::move(*decoder));
}

std::optional<Decoded> Decode(std::string_view bytes, std::string_view coding, bool complete,
                              std::int64_t limit) {
  StringReader source(bytes);
  auto decoder = MakeDecoder(source, coding);
  if (!decoder || !*decoder) return std::nullopt;
  StreamDecoder& d = **decoder;
  const auto want = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)) + 1;
  Decoded out;
  bool ok = true;
  while (out.bytes.size() < want) {
    std::size_t old = out.bytes.size();
    out.bytes.resize(std::min(want, old + std::max<std::size_t>(old, 64 * 1024)));
    ReadResult r = d.Read(std::span<char>(out.bytes.data() + old, out.bytes.size() - old));
    out.bytes.resize(old + r.size);
    if (r.error) {
      ok = !complete && d.unexpected_end();
      break;
    }
    if (r.end) break;
  }
  d.Close();
  if (!ok) return std::nullopt;
  if (out.bytes.size() > want - 1) {
    out.bytes.resize(want - 1);
    out.cut = true;
  }
  return out;
}

}  // namespace dravo::capture
