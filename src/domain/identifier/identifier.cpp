/*
 * Judges a string by its characters alone: the dashed UUID layout is tried first, because the
 * later scan refuses every dash, then one pass counts digits, letters and hexadecimal characters
 * and the totals decide.
 */
#include "domain/identifier/identifier.h"

#include <cstddef>

namespace dravo::identifier {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsUUID(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !IsHex(s[i])) return false;
  }
  return true;
}

}  // namespace

bool Is(std::string_view segment) {
  if (segment.empty()) return false;
  if (IsUUID(segment)) return true;
  std::size_t digits = 0, letters = 0, hex = 0;
  for (char c : segment) {
    if (IsDigit(c)) {
      ++digits;
    } else if (IsLetter(c)) {
      ++letters;
    } else {
      return false;
    }
    if (IsHex(c)) ++hex;
  }
  if (digits == segment.size()) return true;
  // An all-hexadecimal string is settled here and never reaches the mixed rule below:
  // "deadbeefdeadbee" has 15 characters and is refused.
  if (hex == segment.size()) return segment.size() >= 16;
  return segment.size() >= 20 && digits > 0 && letters > 0;
}

}  // namespace dravo::identifier
