#pragma once

// A request or response body read in order by one coroutine at a time (internal).

#include <cstddef>
#include <span>

#include "domain/traffic/header.h"
#include "httpserver/net.h"
#include "l10n/error.h"

namespace dravo::httpserver {

class BodySource {
 public:
  virtual ~BodySource() = default;
  // Places up to buffer.size() bytes; 0 means the body ended.
  virtual Task<l10n::Result<std::size_t>> Read(std::span<char> buffer) = 0;
  // The last read reached the end: the next one gives 0.
  virtual bool Ended() const { return false; }
  // The trailers that followed the body, once it ended; none by default.
  virtual const traffic::Header* Trailers() const { return nullptr; }
  // The reader is done with the body, read whole or not.
  virtual void Close() {}
  // Ends a read in progress, which then fails.
  virtual void Interrupt() {}
};

}  // namespace dravo::httpserver
