#include "base/utf8.h"

#include <unicode/uchar.h>

#include "base/strings.h"

namespace dravo::base::utf8 {

char32_t Decode(std::string_view s, std::size_t pos, std::size_t& size) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  size = 1;
  if (b0 < 0x80) return b0;
  std::size_t need;
  char32_t r;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, r = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, r = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, r = b0 & 0x07, min = 0x10000;
  } else {
    return kReplacement;
  }
  if (pos + need >= s.size()) return kReplacement;
  for (std::size_t i = 1; i <= need; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return kReplacement;
    r = (r << 6) | (b & 0x3F);
  }
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return kReplacement;
  size = need + 1;
  return r;
}

void Append(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacement;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool Valid(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t size;
    if (Decode(text, pos, size) == kReplacement && size == 1) return false;
    pos += size;
  }
  return true;
}

std::string Sanitize(std::string_view text) {
  if (Valid(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t size;
    char32_t r = Decode(text, pos, size);
    Append(out, r);
    pos += size;
  }
  return out;
}

std::size_t Count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) {
    std::size_t size;
    Decode(text, pos, size);
    pos += size;
  }
  return n;
}

std::string_view Prefix(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
    std::size_t size;
    Decode(text, pos, size);
    pos += size;
  }
  return text.substr(0, pos);
}

bool IsLetter(char32_t r) {
  auto t = u_charType(static_cast<UChar32>(r));
  return t >= U_UPPERCASE_LETTER && t <= U_OTHER_LETTER;
}
bool IsDigit(char32_t r) { return u_isdigit(static_cast<UChar32>(r)) != 0; }
bool IsNumber(char32_t r) {
  auto t = u_charType(static_cast<UChar32>(r));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}
bool IsSpace(char32_t r) {
  switch (r) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
      return true;
    default:
      return r > 0xFF && u_isUWhiteSpace(static_cast<UChar32>(r));
  }
}
char32_t ToUpper(char32_t r) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(r))); }
char32_t ToLower(char32_t r) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(r))); }

namespace {
template <class F>
std::string MapRunes(std::string_view text, F f) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t size;
    char32_t r = Decode(text, pos, size);
    if (r == kReplacement && size == 1) {
      out += text[pos];
    } else {
      Append(out, f(r));
    }
    pos += size;
  }
  return out;
}
}  // namespace

std::string ToLower(std::string_view text) {
  return MapRunes(
      text, [](char32_t r) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(r))); });
}
std::string ToUpper(std::string_view text) {
  return MapRunes(text, [](char32_t r) { return ToUpper(r); });
}

bool EqualFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (static_cast<unsigned char>(a[i]) < 0x80 && static_cast<unsigned char>(b[j]) < 0x80) {
      // ASCII folds to its lower case, without asking the tables.
      if (AsciiLower(a[i]) != AsciiLower(b[j])) return false;
      ++i;
      ++j;
      continue;
    }
    std::size_t sa, sb;
    char32_t ra = Decode(a, i, sa), rb = Decode(b, j, sb);
    if (ra != rb && u_foldCase(static_cast<UChar32>(ra), U_FOLD_CASE_DEFAULT) !=
                        u_foldCase(static_cast<UChar32>(rb), U_FOLD_CASE_DEFAULT)) {
      return false;
    }
    i += sa;
    j += sb;
  }
  return i == a.size() && j == b.size();
}

}  // namespace dravo::base::utf8
