#include "httpserver/http1.h"

#include <fmt/format.h>

#include "domain/traffic/status.h"
#include "httpserver/headers.h"

namespace dravo::httpserver {

template <bool kRequest>
std::string Parser<kRequest>::Canonical(beast::string_view name) {
  return CanonicalHeaderKey(std::string_view(name.data(), name.size()));
}

template class Parser<true>;
template class Parser<false>;

std::string ProtoText(int version) {
  if (version == 11) return "HTTP/1.1";
  return fmt::format("HTTP/{}.{}", version / 10, version % 10);
}

bool BodyAllowed(int status) {
  return !((status >= 100 && status < 200) || status == 204 || status == 304);
}

namespace {

// The bytes the header's lines take, the blank line after them included.
std::size_t HeaderLinesSize(const traffic::Header& header) {
  std::size_t size = 2;
  for (const auto& [name, values] : header) {
    for (const std::string& value : values) size += name.size() + value.size() + 4;
  }
  return size;
}

}  // namespace

void AppendHeaderLines(std::string& out, const traffic::Header& header) {
  out.reserve(out.size() + HeaderLinesSize(header));
  for (const auto& [name, values] : header) {
    for (const std::string& value : values) {
      out += name;
      out += ": ";
      std::size_t start = out.size();
      out += value;
      for (std::size_t i = start; i < out.size(); ++i) {
        if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
      }
      out += "\r\n";
    }
  }
  out += "\r\n";
}

std::string RequestHead(std::string_view method, std::string_view request_uri,
                        std::string_view host, const traffic::Header& header) {
  std::string out;
  out.reserve(256);
  out += method;
  out += ' ';
  out += request_uri;
  out += " HTTP/1.1\r\nHost: ";
  out += host;
  out += "\r\n";
  AppendHeaderLines(out, header);
  return out;
}

std::string ResponseHead(int status, const traffic::Header& header) {
  std::string reason = traffic::ReasonPhrase(status);
  std::string out;
  // One allocation for the whole head.
  out.reserve(16 + reason.size() + HeaderLinesSize(header));
  out += "HTTP/1.1 ";
  if (status >= 100 && status <= 999) {
    out += static_cast<char>('0' + status / 100);
    out += static_cast<char>('0' + status / 10 % 10);
    out += static_cast<char>('0' + status % 10);
  } else {
    out += fmt::format("{:03d}", status);
  }
  out += ' ';
  out += reason;
  out += "\r\n";
  AppendHeaderLines(out, header);
  return out;
}

std::string ChunkHeader(std::size_t size) { return fmt::format("{:x}\r\n", size); }

std::string LastChunk(const traffic::Header& trailers) {
  std::string out = "0\r\n";
  AppendHeaderLines(out, trailers);
  return out;
}

std::optional<std::int64_t> ContentLength(const traffic::Header& header) {
  auto value = HeaderValue(header, "Content-Length");
  if (!value) return std::nullopt;
  std::int64_t n = 0;
  if (value->empty()) return std::nullopt;
  for (char c : *value) {
    if (c < '0' || c > '9' || n > (INT64_MAX - 9) / 10) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace dravo::httpserver
