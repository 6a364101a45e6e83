#pragma once

#include <string>
#include <string_view>

namespace dravo::base {

// The text in double quotes with backslash escapes, as a %q verb prints it: printable characters
// stay, quotes and backslashes are escaped, control characters and invalid UTF-8 use \x, \u forms.
std::string Quote(std::string_view text);

// The text as one single-quoted POSIX shell word: every "'" closes the quote, is escaped and
// reopens it, so the shell reads the text literally.
std::string SingleQuoted(std::string_view text);

// One character quoted the same way but in single quotes ('a', '\n').
std::string QuoteRune(char32_t rune);

}  // namespace dravo::base
