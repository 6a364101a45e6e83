#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dravo::base {

// The text without Unicode white space at both ends.
std::string_view TrimSpace(std::string_view text);

// Lexical path cleaning: one separator, no "." or ".." elements, no trailing separator; the
// empty path is ".". Links are not resolved and the path is not made absolute.
std::string CleanPath(std::string_view path);

// A-Z lowered, every other byte kept: for protocol tokens such as header names and schemes.
std::string AsciiLower(std::string_view text);
inline char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Two lowercase hexadecimal digits per byte.
std::string HexLower(const unsigned char* bytes, std::size_t size);

// The value of one hexadecimal digit of either case, or -1.
int HexDigit(char c);

}  // namespace dravo::base
