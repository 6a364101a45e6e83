#pragma once

// HTTP/1.1 messages as bytes (internal): a parser that gives heads as header maps and bodies in
// pieces the caller places, and the writers of heads and chunk framing. Both work on buffers
// alone, so they are tested without sockets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/traffic/header.h"
#include "httpserver/net.h"

namespace dravo::httpserver {

inline constexpr std::uint32_t kMaxRequestHead = 1 << 20;
inline constexpr std::uint32_t kMaxResponseHead = 10 << 20;

// Parses one message. The head's names become canonical; values keep their order. Body bytes go
// to the buffer given before each read; when it is full the read ends with need_buffer, which is
// no failure.
template <bool kRequest>
class Parser final : public http::basic_parser<kRequest> {
 public:
  Parser() {
    this->header_limit(kRequest ? kMaxRequestHead : kMaxResponseHead);
    this->body_limit(boost::none);
  }

  std::string method;
  std::string target;
  int version = 11;
  int status = 0;
  traffic::Header header;
  traffic::Header trailers;
  int host_fields = 0;  // requests: how many Host fields came

  void SetBodyBuffer(char* data, std::size_t size) {
    data_ = data;
    space_ = size;
    placed_ = 0;
  }
  std::size_t placed() const { return placed_; }

 private:
  void on_request_impl(http::verb, beast::string_view method_text, beast::string_view target_text,
                       int v, error_code&) override {
    method.assign(method_text.data(), method_text.size());
    target.assign(target_text.data(), target_text.size());
    version = v;
  }
  void on_response_impl(int code, beast::string_view, int v, error_code&) override {
    status = code;
    version = v;
  }
  void on_field_impl(http::field, beast::string_view name, beast::string_view value,
                     error_code&) override {
    traffic::Header& into = head_done_ ? trailers : header;
    std::string key = Canonical(name);
    if (kRequest && !head_done_ && key == "Host") ++host_fields;
    into[std::move(key)].emplace_back(value.data(), value.size());
  }
  void on_header_impl(error_code&) override { head_done_ = true; }
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  std::size_t on_body_impl(beast::string_view body, error_code& ec) override {
    return Place(body, ec);
  }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, error_code& ec) override {
    return Place(body, ec);
  }
  void on_finish_impl(error_code&) override {}

  std::size_t Place(beast::string_view body, error_code& ec) {
    std::size_t n = std::min(body.size(), space_ - placed_);
    if (n == 0) {
      ec = http::error::need_buffer;
      return 0;
    }
    std::memcpy(data_ + placed_, body.data(), n);
    placed_ += n;
    return n;
  }

  static std::string Canonical(beast::string_view name);

  bool head_done_ = false;
  char* data_ = nullptr;
  std::size_t space_ = 0;
  std::size_t placed_ = 0;
};

using RequestParser = Parser<true>;
using ResponseParser = Parser<false>;

// "HTTP/1.1" for 11.
std::string ProtoText(int version);
// Statuses that never carry a body: 1xx, 204 and 304.
bool BodyAllowed(int status);

// Header lines in name order, CR and LF in values turned into blanks, and the empty line.
void AppendHeaderLines(std::string& out, const traffic::Header& header);
std::string RequestHead(std::string_view method, std::string_view request_uri,
                        std::string_view host, const traffic::Header& header);
std::string ResponseHead(int status, const traffic::Header& header);
// "1a2b\r\n".
std::string ChunkHeader(std::size_t size);
// The last chunk, the trailers and the empty line.
std::string LastChunk(const traffic::Header& trailers);

// The declared length of a message head: none when absent; an error text when it does not parse.
std::optional<std::int64_t> ContentLength(const traffic::Header& header);

}  // namespace dravo::httpserver
