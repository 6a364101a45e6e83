#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "domain/traffic/vocabulary.h"

namespace dravo::traffic {

struct MediaType {
  std::string essence{};  // without parameters, lower case ("application/json")
  std::string charset{};  // the charset parameter as written, else empty
  Kind kind{};

  friend bool operator==(const MediaType&, const MediaType&) = default;
};

// A recorded body.
struct Body {
  // Bytes that passed, as sent on the wire (before any content decoding).
  std::int64_t size = 0;
  MediaType media_type{};
  Storage storage{};
  // Inline: the body (decoded when its coding could be undone); file: its kept head.
  std::string inline_bytes{};
  // File: the body file's name in the workspace's body-file folder.
  std::string ref{};

  bool IsEmpty() const { return size == 0; }
  // The kind is one of json, form, text, html and xml.
  bool IsTextual() const;

  friend bool operator==(const Body&, const Body&) = default;
};

// The media type of a body from its Content-Type value (empty when absent) and its first kept,
// decoded bytes. A declared type wins over what the bytes look like.
MediaType DetectMediaType(std::string_view content_type, std::string_view head);

// A Content-Type value (RFC 2045): the lower-case "type/subtype" and its parameters with
// lower-case names; nothing when it does not parse.
struct ParsedMediaType {
  std::string type;
  std::map<std::string, std::string> params;
};
std::optional<ParsedMediaType> ParseMediaType(std::string_view text);

}  // namespace dravo::traffic
