/*
 * Writes one HTTP/1.1 response through a buffer: status line and headers, then the body directly,
 * in chunks or not at all. WriteHeader settles that framing from the status, the headers and
 * whether only a head is wanted; Write and Finish call it with 200 if it has not run yet. The
 * first failed connection write is kept in error_ and turns later buffering into a no-op. Header
 * entries prefixed with "Trailer:" are held back and, in a chunked response, sent after the last
 * chunk.
 */
#include "platform/relay/connection_writer.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace dravo::relay {
namespace {

constexpr std::string_view kTrailerPrefix = "Trailer:";

// Accepts 0x21 to 0x7e without the separators. Bytes from 0x80 up fail whether char is signed or
// not.
bool IsTokenByte(char c) {
  static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
  return c > 0x20 && c < 0x7f && kSeparators.find(c) == std::string_view::npos;
}

// "content-md5" becomes "Content-Md5"; a name with a byte no header name may hold stays as it is.
std::string CanonicalKey(std::string_view name) {
  std::string out(name);
  for (char c : out) {
    if (!IsTokenByte(c)) return out;
  }
  // True at the start and after each hyphen, so "X-CHECKSUM" becomes "X-Checksum".
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

// Removes every spelling of the name, so setting it afterwards leaves one entry and not a second
// in another letter case.
void Erase(traffic::Header& header, std::string_view name) {
  std::erase_if(header,
                [name](const auto& entry) { return base::utf8::EqualFold(entry.first, name); });
}

// A value on one line: line breaks become blanks, blanks at the ends go.
std::string FieldValue(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    // Without this a value could start a header line of its own; "a\r\nB: c" goes out as "a  B: c"
    // on one line.
    if (c == '\r' || c == '\n') c = ' ';
  }
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t begin = 0, end = out.size();
  while (begin < end && blank(out[begin])) ++begin;
  while (end > begin && blank(out[end - 1])) --end;
  return out.substr(begin, end - begin);
}

}  // namespace

void ConnectionWriter::Buffer(std::string_view bytes) {
  if (error_) return;
  if (buffer_.size() + bytes.size() > kBufferSize) {
    // Pending bytes go out first to keep the order. A piece as large as the buffer or larger is
    // then written straight to the connection, without a copy.
    FlushBuffer();
    if (error_) return;
    if (bytes.size() >= kBufferSize) {
      if (auto written = connection_.Write(bytes); !written) error_ = written.error();
      return;
    }
  }
  buffer_.append(bytes);
}

void ConnectionWriter::FlushBuffer() {
  if (error_ || buffer_.empty()) return;
  if (auto written = connection_.Write(buffer_); !written) error_ = written.error();
  // Cleared after a failed write too, since the bytes are not tried again.
  buffer_.clear();
}

void ConnectionWriter::WriteFields(const traffic::Header& fields, bool skip_trailers) {
  for (const auto& [name, values] : fields) {
    if (skip_trailers && name.starts_with(kTrailerPrefix)) continue;
    for (const auto& value : values) Buffer(fmt::format("{}: {}\r\n", name, FieldValue(value)));
  }
}

void ConnectionWriter::WriteHeader(int status) {
  if (wrote_header_) return;
  wrote_header_ = true;
  std::string_view reason = StatusText(status);
  Buffer(fmt::format("HTTP/1.1 {} {}\r\n", status, reason.empty() ? "Status" : reason));
  // HTTP allows no body after these statuses, so they must not announce chunks.
  bool bodiless = (status >= 100 && status < 200) || status == 204 || status == 304;
  // Chunks are used only when a body may follow and its length is not declared.
  bool chunked = !head_ && header_.Get("Content-Length").empty() && !bodiless;
  if (chunked) {
    // Replaces whatever the caller set, so the header matches the framing really used.
    Erase(header_, "Transfer-Encoding");
    header_["Transfer-Encoding"] = {"chunked"};
  } else {
    // Trailer fields are sent only after chunks, so other responses do not announce them.
    Erase(header_, "Trailer");
  }
  WriteFields(header_, true);
  Buffer("\r\n");
  if (error_ || head_) {
    target_ = Target::kNowhere;  // later body bytes are taken and dropped
  } else {
    target_ = chunked ? Target::kChunked : Target::kDirect;
  }
}

l10n::Result<std::size_t> ConnectionWriter::Write(std::string_view bytes) {
  if (!wrote_header_) {
    // Without an earlier WriteHeader this piece counts as the whole body: 5 bytes give a
    // Content-Length of 5, whatever was set before. A body sent in several pieces needs
    // WriteHeader called first.
    Erase(header_, "Content-Length");
    header_["Content-Length"] = {std::to_string(bytes.size())};
    WriteHeader(200);
  }
  switch (target_) {
    case Target::kNowhere:
      return bytes.size();
    case Target::kChunked:
      if (bytes.empty()) return 0;  // an empty chunk would end the body
      // Chunk sizes are hexadecimal, so 26 bytes are announced as "1a".
      Buffer(fmt::format("{:x}\r\n", bytes.size()));
      Buffer(bytes);
      Buffer("\r\n");
      break;
    case Target::kDirect:
      Buffer(bytes);
      break;
  }
  if (error_) return std::unexpected(*error_);
  return bytes.size();
}

void ConnectionWriter::Flush() {
  // Before the header is written the buffer holds nothing to send.
  if (wrote_header_) FlushBuffer();
}

l10n::Result<void> ConnectionWriter::Finish() {
  // A second call only reports the stored error, so the closing chunk is not sent twice.
  if (!finished_) {
    finished_ = true;
    if (!wrote_header_) WriteHeader(200);
    if (target_ == Target::kChunked) {
      // The zero-size chunk ends the data; the trailer fields follow, and the empty line ends the
      // message even when there are none.
      Buffer("0\r\n");
      WriteFields(Trailers(), false);
      Buffer("\r\n");
    }
    FlushBuffer();
  }
  if (error_) return std::unexpected(*error_);
  return {};
}

traffic::Header ConnectionWriter::Trailers() const {
  traffic::Header out;
  for (const auto& [name, values] : header_) {
    if (!name.starts_with(kTrailerPrefix)) continue;
    // Names that differ only in case share a slot: "Trailer:x-sum" and "Trailer:X-Sum" both add
    // their values to "X-Sum".
    auto& slot = out[CanonicalKey(std::string_view(name).substr(kTrailerPrefix.size()))];
    slot.insert(slot.end(), values.begin(), values.end());
  }
  return out;
}

l10n::Result<std::size_t> FlushingWriter::Write(std::string_view bytes) {
  auto written = writer_.Write(bytes);
  // Flushing after each write that took bytes sends them on without waiting for the buffer to
  // fill. The result was fixed before the flush, so a failure in it shows up only in a later call
  // on the writer.
  if (written && *written > 0) writer_.Flush();
  return written;
}

// An unlisted code gives an empty view, for which WriteHeader puts "Status": 299 goes out as
// "HTTP/1.1 299 Status". The views point to string literals, so they stay valid after the call.
std::string_view StatusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return {};
  }
}

}  // namespace dravo::relay
