#pragma once

// The file name proposed when a body is saved: the request path flattened, with an extension for
// the body's media type.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/time.h"

namespace dravo::api {

// "/api/v1/users?page=2" -> "api_v1_users"; empty when nothing usable is left.
std::string FlattenPath(std::string_view url_path);

// The extension, dot included, for a Content-Type value, falling back on the body kind
// ("json", "image", ...) and finally ".bin".
std::string ExtensionFor(std::string_view media_type, std::string_view kind);

// The text with each run of characters other than letters, digits, ".", "_" and "-" as one "-",
// and without "-", "." and "_" at either end.
std::string CleanFilePart(std::string_view text);
// The text itself when it has at most `limit` code points; else its first (limit - 2) / 2, "_"
// and its last limit / 2.
std::string ShortenFilePart(std::string text, std::size_t limit);

// The part of a report's file name for an endpoint template: "/users/{id}/orders" ->
// "users-id-orders", at most 120 code points; "/" gives the catalogue's word for the root.
std::string EndpointFilePart(std::string_view endpoint_template);
// The part of a report's file name for a host: "localhost:8080" -> "localhost-8080", at most 48
// code points; a host with nothing usable gives the catalogue's word for a host.
std::string HostFilePart(std::string_view host);

// The day of the instant in the local time zone, as report file names carry it: "2025-03-03".
std::string LocalDay(base::Time at);

// The flattened path with a fitting extension, or "body" and the extension.
std::string SuggestFileName(std::string_view url_path, std::string_view media_type,
                            std::string_view kind);

}  // namespace dravo::api
