#pragma once

// Recognising what an import holds: a curl command line, an OpenAPI 3 or Swagger 2 document, or
// a request collection (format v2.0 or v2.1), with its normalised version.

#include <string>
#include <string_view>

#include "domain/apiclient/importing/value.h"
#include "l10n/error.h"

namespace dravo::importing {

using Format = std::string;
inline constexpr std::string_view kOpenAPI = "openapi";
inline constexpr std::string_view kSwagger = "swagger";
inline constexpr std::string_view kCollection = "collection";
inline constexpr std::string_view kCurl = "curl";

struct Document {
  Format format;
  // "3.0", "3.1" (OpenAPI), "2.0" (Swagger), "2.0" or "2.1" (collections), empty for curl.
  std::string version;
  ObjectRef object;  // the decoded top-level object; absent for curl
  std::string text;  // curl only: the command without byte-order mark and surrounding space
  // Left empty here; the caller sets the address a fetched document came from.
  std::string source;
};

l10n::Result<Document> Detect(std::string_view input);

// Whether the trimmed text is a curl command: the first word of its first 64 bytes, after an
// optional "$" prompt, is exactly "curl".
bool IsCurl(std::string_view text);

// The text of a version field: floats without exponent and with ".0" when integral, integers
// with ".0", other scalars trimmed, anything else empty.
std::string VersionText(const Value& value);

}  // namespace dravo::importing
