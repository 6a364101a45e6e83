#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/relay/response_writer.h"

namespace dravo::relay {

// The HTTP/1.1 response writer of one request served inside a tunnel. The head is buffered (4
// KiB) and sent with the first flush; a body without a Content-Length goes chunked, with the
// trailers after its last chunk.
class ConnectionWriter : public ResponseWriter {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  // `head_request`: the request was HEAD, so no body is ever written.
  ConnectionWriter(Output& connection, bool head_request)
      : connection_(connection), head_(head_request) {}

  traffic::Header& Header() override { return header_; }
  void WriteHeader(int status) override;
  l10n::Result<std::size_t> Write(std::string_view bytes) override;
  void Flush() override;
  // Ends the response: the status if none was written, the last chunk and the trailers, and
  // everything still buffered. The first failure of the response is returned.
  l10n::Result<void> Finish();
  // The trailers of the header map, under canonical names.
  traffic::Header Trailers() const;

 private:
  enum class Target { kNowhere, kChunked, kDirect };

  void Buffer(std::string_view bytes);
  void FlushBuffer();
  void WriteFields(const traffic::Header& fields, bool skip_trailers);

  Output& connection_;
  bool head_;
  traffic::Header header_;
  std::string buffer_;
  std::optional<l10n::Error> error_;  // the first failure; later output is dropped
  Target target_ = Target::kNowhere;
  bool wrote_header_ = false;
  bool finished_ = false;
};

}  // namespace dravo::relay
