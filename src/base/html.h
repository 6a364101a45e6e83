#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace dravo::base {

// What markup escaping replaces: "&", "<" and ">" always become entities, and each further
// character given becomes its replacement; every other byte is kept.
class MarkupEscapes {
 public:
  constexpr MarkupEscapes(std::initializer_list<std::pair<char, std::string_view>> more) {
    with_[static_cast<unsigned char>('&')] = "&amp;";
    with_[static_cast<unsigned char>('<')] = "&lt;";
    with_[static_cast<unsigned char>('>')] = "&gt;";
    for (const auto& [c, replacement] : more) with_[static_cast<unsigned char>(c)] = replacement;
  }

  void Append(std::string& out, std::string_view text) const;

 private:
  std::array<std::string_view, 256> with_{};
};

// The text made safe as HTML element text and as a quoted attribute value: "&", "<", ">", "'"
// and '"' become entities and NUL becomes U+FFFD; nothing else changes.
std::string EscapeHtml(std::string_view text);
void AppendEscapedHtml(std::string& out, std::string_view text);

}  // namespace dravo::base
