#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "l10n/error.h"
#include "platform/capture/reader.h"

namespace dravo::capture {

// Whether a Content-Encoding value is one whose bytes can be decoded for display: "gzip",
// "x-gzip", "deflate" or "br", ignoring case and surrounding blanks. A list of several codings
// is not.
bool Decodable(std::string_view coding);

// A reader of the decoded bytes of `source`, which must outlive it. A gzip stream's header is
// read at once and a bad one is the error; a coding that is not decodable gives no decoder and
// no error. "deflate" takes the zlib-wrapped form that servers send as well as raw DEFLATE data.
l10n::Result<std::unique_ptr<Reader>> NewDecoder(Reader& source, std::string_view coding);

struct Decoded {
  std::string bytes;
  bool cut = false;  // more than `limit` bytes came out; the first `limit` are kept
};

// Decodes a kept body. An incomplete body (its tail was not recorded) may end early; a complete
// one must not. Nothing when the coding is not decodable or the data is corrupt.
std::optional<Decoded> Decode(std::string_view bytes, std::string_view coding, bool complete,
                              std::int64_t limit);

}  // namespace dravo::capture
