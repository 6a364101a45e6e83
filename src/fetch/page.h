#pragma once

// What the fetcher reads off an answer without knowing its format: whether it is a web page
// rather than a document, and the file name its URL gives.

#include <string>
#include <string_view>

namespace dravo::fetch {

// An HTML or XHTML media type, or a body whose first 512 bytes (after a UTF-8 byte-order mark
// and blank lines) open with an HTML doctype or tag, in any letter case.
bool IsPage(std::string_view content_type, std::string_view body);

// The last segment of the URL's decoded path, trailing slashes ignored; empty for a bare host.
std::string NameFromURL(std::string_view url);

}  // namespace dravo::fetch
