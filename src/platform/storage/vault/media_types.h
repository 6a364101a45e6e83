#pragma once

// Media types of body files: the essence of a Content-Type value and the type registered for a
// file name extension.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravo::vault {

// The lower-case "type/subtype" of a Content-Type value with valid parameters; none when the
// value doesn't parse (an empty one included).
std::optional<std::string> MediaEssence(std::string_view content_type);
// The media type of a lower-case extension with its dot (".png"): the built-in table first, then
// the system's registrations; empty when neither knows it.
std::string MediaTypeByExtension(std::string_view extension);
// The extension, with its dot, that a body of the lower-case media type essence is saved under;
// none for a type the built-in table does not hold.
std::optional<std::string_view> ExtensionByMediaType(std::string_view essence);

struct MediaRegistration {
  std::string type;       // lower case
  std::string extension;  // lower case, with its dot
};
// The system's registrations of extensions (/etc/mime.types), in the file's order; read once.
const std::vector<MediaRegistration>& SystemRegistrations();

}  // namespace dravo::vault
