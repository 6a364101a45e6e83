#include "desktop/bridge/ascii_json.h"

#include <algorithm>

#include "base/utf8.h"

namespace dravo::bridge {
namespace {

void Escape(std::string& out, char32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

std::string AsciiJson(std::string text) {
  const auto wide = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  auto first = std::find_if(text.begin(), text.end(), wide);
  if (first == text.end()) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  std::size_t pos = static_cast<std::size_t>(first - text.begin());
  out.append(text, 0, pos);
  while (pos < text.size()) {
    if (!wide(text[pos])) {
      out += text[pos++];
      continue;
    }
    std::size_t size = 0;
    const char32_t rune = base::utf8::Decode(text, pos, size);
    pos += size;
    if (rune > 0xFFFF) {
      // U+1F600 gives v = 0xF600: the high half is 0xD800 + 0x3D = 0xD83D, the low half 0xDC00 +
      // 0x200 = 0xDE00.
      const char32_t v = rune - 0x10000;
      Escape(out, 0xD800 + (v >> 10));
      Escape(out, 0xDC00 + (v & 0x3FF));
    } else {
      Escape(out, rune);
    }
  }
  return out;
}

}  // namespace dravo::bridge
