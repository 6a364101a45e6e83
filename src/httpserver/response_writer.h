#pragma once

// The response towards a client (internal). The head is kept until the first body bytes, a flush
// or the end, so that a small response leaves in one write.

#include <string_view>

#include "domain/traffic/header.h"
#include "httpserver/net.h"
#include "l10n/error.h"

namespace dravo::httpserver {

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;

  // The header map, canonical names; changes after WriteHeader have no effect.
  virtual traffic::Header& header() = 0;
  // Sent after a chunked body.
  virtual traffic::Header& trailers() = 0;
  // Fixes the status and the framing of the body; only the first call counts.
  virtual void WriteHeader(int status) = 0;
  // Sends body bytes, the head first when it has not gone yet (status 200 when none was set).
  virtual Task<l10n::Result<void>> Write(std::string_view data) = 0;
  // Sends the head if it is still kept.
  virtual Task<l10n::Result<void>> Flush() = 0;
  // Ends the response: `data`, then the last chunk and the trailers when chunked.
  virtual Task<l10n::Result<void>> Finish(std::string_view data = {}) = 0;
  // Drops the connection without completing the response, after sending what was written.
  virtual Task<void> Abort() = 0;

  virtual bool wrote_header() const = 0;
  virtual bool finished() const = 0;
  virtual int status() const = 0;
};

}  // namespace dravo::httpserver
