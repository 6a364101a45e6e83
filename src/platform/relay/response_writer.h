#pragma once

#include <cstddef>
#include <string_view>

#include "domain/traffic/header.h"
#include "l10n/error.h"

namespace dravo::relay {

// The write side of a client connection: every byte or an error.
class Output {
 public:
  virtual ~Output() = default;
  virtual l10n::Result<void> Write(std::string_view bytes) = 0;
};

// Where a response to the client is written. The header map is filled before the status is
// written; entries named "Trailer:" and a name are trailers sent after the body under that name.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  virtual traffic::Header& Header() = 0;
  // Only the first call counts.
  virtual void WriteHeader(int status) = 0;
  // Writes status 200 first when no status was written yet.
  virtual l10n::Result<std::size_t> Write(std::string_view bytes) = 0;
  // Sends what is buffered.
  virtual void Flush() = 0;
};

// Sends every piece of a body on as soon as it is written, so a streamed response reaches the
// client as it comes.
class FlushingWriter {
 public:
  explicit FlushingWriter(ResponseWriter& writer) : writer_(writer) {}
  l10n::Result<std::size_t> Write(std::string_view bytes);

 private:
  ResponseWriter& writer_;
};

// The standard reason phrase of a status code, empty for a code that has none.
std::string_view StatusText(int status);

}  // namespace dravo::relay
