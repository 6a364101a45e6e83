#pragma once

// Reading recorded bodies wherever they lie: inline in the exchange row as stored, or in a body
// file of the workspace, decoded by its recorded Content-Encoding.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "domain/traffic/summary.h"
#include "l10n/error.h"
#include "platform/capture/reader.h"

namespace dravo::bodyfiles {
class Store;
}  // namespace dravo::bodyfiles

namespace dravo::app {

// A decoded body file ends after this many bytes, so a small file cannot expand without bound.
inline constexpr std::int64_t kMaxDecodedBody = std::int64_t{512} << 20;

// One part's body as stored.
struct BodySource {
  std::string inline_bytes;  // empty when the body lies in a file
  std::string ref;           // the body-file name; empty when the body is inline
  std::string encoding;      // the part's recorded Content-Encoding
  bool truncated = false;    // the capture stopped before the end of the body
};

// The body of "request", "response" or "upstream" (empty without an upstream response).
l10n::Result<BodySource> BodyOf(std::string_view part, const traffic::Detail& exchange);

// An open body; closing it releases the file and the decompressor.
class BodyStream : public capture::Reader {
 public:
  // Closes the stream; the joined errors of closing.
  virtual l10n::Result<void> Finish() = 0;
  void Close() override { (void)Finish(); }
};

// Opens a body as a stream of its bytes; a body file is decoded by its recorded encoding.
l10n::Result<std::unique_ptr<BodyStream>> OpenBody(const bodyfiles::Store& bodies,
                                                   const BodySource& source);

// At most `limit` bytes of a body and whether they are all of it.
struct BodyPreview {
  std::string bytes;
  bool complete = false;
  std::optional<l10n::Error> error;
};

// Reads fail once the context has ended.
class ContextReader final : public capture::Reader {
 public:
  ContextReader(base::Context ctx, capture::Reader& source)
      : ctx_(std::move(ctx)), source_(&source) {}
  capture::ReadResult Read(std::span<char> buffer) override;

 private:
  base::Context ctx_;
  capture::Reader* source_;
};

}  // namespace dravo::app
