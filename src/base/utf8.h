#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dravo::base::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at `pos`; sets `size` to the bytes used (1 for an invalid byte, which
// decodes as U+FFFD).
char32_t Decode(std::string_view text, std::size_t pos, std::size_t& size);
void Append(std::string& out, char32_t rune);
bool Valid(std::string_view text);
// Invalid bytes replaced by U+FFFD, one per byte.
std::string Sanitize(std::string_view text);
std::size_t Count(std::string_view text);
// The first `count` code points.
std::string_view Prefix(std::string_view text, std::size_t count);

bool IsLetter(char32_t rune);
bool IsDigit(char32_t rune);   // any script's decimal digit
bool IsNumber(char32_t rune);  // Unicode category N
bool IsSpace(char32_t rune);
char32_t ToUpper(char32_t rune);
char32_t ToLower(char32_t rune);
std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);
// Simple case folding, for comparisons without regard to case.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace dravo::base::utf8
