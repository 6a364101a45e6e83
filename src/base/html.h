#pragma once

#include <string>
#include <string_view>

namespace dravo::base {

// The text made safe as HTML element text and as a quoted attribute value: "&", "<", ">", "'"
// and '"' become entities and NUL becomes U+FFFD; nothing else changes.
std::string EscapeHtml(std::string_view text);
void AppendEscapedHtml(std::string& out, std::string_view text);

}  // namespace dravo::base
