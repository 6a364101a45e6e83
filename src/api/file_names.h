#pragma once

// The file name proposed when a body is saved: the request path flattened, with an extension for
// the body's media type.

#include <string>
#include <string_view>

namespace dravo::api {

// "/api/v1/users?page=2" -> "api_v1_users"; empty when nothing usable is left.
std::string FlattenPath(std::string_view url_path);

// The extension, dot included, for a Content-Type value, falling back on the body kind
// ("json", "image", ...) and finally ".bin".
std::string ExtensionFor(std::string_view media_type, std::string_view kind);

// The flattened path with a fitting extension, or "body" and the extension.
std::string SuggestFileName(std::string_view url_path, std::string_view media_type,
                            std::string_view kind);

}  // namespace dravo::api
