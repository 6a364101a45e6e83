#pragma once

// While a body is read, the parser waits for a chunk's size line or the whole trailer section
// before it takes them, and they gather in the read buffer: they are bounded as a head is, and a
// peer that sends them without end fails as an oversized head does (internal).

#include <algorithm>
#include <cstddef>

#include "httpserver/net.h"

namespace dravo::httpserver {

// Held around each body read; the buffer's own limit comes back afterwards.
class BodyReadLimit {
 public:
  BodyReadLimit(beast::flat_buffer& buffer, std::size_t limit)
      : buffer_(buffer), saved_(buffer.max_size()) {
    buffer.max_size(std::max(limit, buffer.size()));
  }
  ~BodyReadLimit() { buffer_.max_size(saved_); }
  BodyReadLimit(const BodyReadLimit&) = delete;
  BodyReadLimit& operator=(const BodyReadLimit&) = delete;

  // The read's error as the head's limit would have given it.
  static error_code Checked(error_code ec) {
    return ec == http::error::buffer_overflow ? error_code(http::error::header_limit) : ec;
  }

 private:
  beast::flat_buffer& buffer_;
  std::size_t saved_;
};

}  // namespace dravo::httpserver
