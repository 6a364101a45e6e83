#pragma once

// The content codings whose bodies may be rewritten: gzip (also "x-gzip") and deflate, decoded
// and encoded again at the default level. Any other coding (br, identity, a list) is left alone.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "l10n/error.h"

namespace dravo::app {

enum class Coding { kNone, kGzip, kDeflate };

// Nothing for a coding that cannot be rewritten; kNone for an empty one.
std::optional<Coding> RewritableCoding(std::string_view content_encoding);

// Compresses bytes in pieces; Finish ends the stream.
class Encoder {
 public:
  explicit Encoder(Coding coding);
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  ~Encoder();

  // The compressed bytes the input gave so far.
  l10n::Result<std::string> Write(std::string_view bytes);
  l10n::Result<std::string> Finish();

 private:
  l10n::Result<std::string> Run(std::string_view bytes, bool finish);

  struct State;
  Coding coding_;
  std::unique_ptr<State> state_;
};

// Whole bytes encoded at once.
l10n::Result<std::string> EncodeBytes(Coding coding, std::string_view bytes);

}  // namespace dravo::app
