#include "platform/storage/sqlite/search.h"

#include "base/utf8.h"

namespace dravo::sqlite {
namespace {

constexpr std::size_t kMaxBodyBytes = 65536;

bool Textual(std::string_view kind) {
  return kind == "json" || kind == "xml" || kind == "html" || kind == "text" || kind == "form";
}

bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The text with every run of invalid bytes replaced by one blank.
void AppendValid(std::string& out, std::string_view text) {
  if (base::utf8::Valid(text)) {
    out += text;
    return;
  }
  bool in_run = false;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t size;
    char32_t rune = base::utf8::Decode(text, pos, size);
    if (rune == base::utf8::kReplacement && size == 1) {
      if (!in_run) out += ' ';
      in_run = true;
    } else {
      out += text.substr(pos, size);
      in_run = false;
    }
    pos += size;
  }
}

}  // namespace

void WriteHeaders(std::string& out, const HeaderMap* headers) {
  if (!headers) return;
  for (const auto& [name, values] : *headers) {
    for (const auto& value : values) {
      out += name;
      out += ": ";
      out += value;
      out += '\n';
    }
  }
}

void WriteBody(std::string& out, const SearchBody& body) {
  if (!Textual(body.kind) || body.inline_bytes.empty()) return;
  std::string_view bytes = body.inline_bytes;
  if (bytes.size() > kMaxBodyBytes) {
    bytes = bytes.substr(0, kMaxBodyBytes);
    // Back off a character cut in two; a lead byte left behind is made a blank below.
    for (int dropped = 0; dropped < 4 && !bytes.empty() && Continuation(bytes.back()); ++dropped) {
      bytes.remove_suffix(1);
    }
  }
  AppendValid(out, bytes);
  out += '\n';
}

std::string SearchDocument(const SearchSource& source) {
  std::string out;
  out += source.method;
  out += ' ';
  out += source.host;
  out += source.path;
  out += '\n';
  WriteHeaders(out, source.request.headers);
  WriteBody(out, source.request.body);
  if (source.response) {
    WriteHeaders(out, source.response->headers);
    WriteBody(out, source.response->body);
  }
  return out;
}

bool IsWordRune(char32_t rune) { return base::utf8::IsLetter(rune) || base::utf8::IsDigit(rune); }

std::string MatchQuery(std::string_view typed) {
  std::string out;
  auto add = [&](std::string_view word) {
    bool searchable = false;
    for (std::size_t pos = 0; pos < word.size() && !searchable;) {
      std::size_t size;
      searchable = IsWordRune(base::utf8::Decode(word, pos, size));
      pos += size;
    }
    if (!searchable) return;
    if (!out.empty()) out += ' ';
    out += '"';
    for (char c : word) {
      if (c == '"') out += '"';
      out += c;
    }
    out += "\"*";
  };
  std::size_t start = 0;
  bool in_word = false;
  for (std::size_t pos = 0; pos < typed.size();) {
    std::size_t size;
    char32_t rune = base::utf8::Decode(typed, pos, size);
    bool space = !(rune == base::utf8::kReplacement && size == 1) && base::utf8::IsSpace(rune);
    if (space && in_word) add(typed.substr(start, pos - start));
    if (!space && !in_word) start = pos;
    in_word = !space;
    pos += size;
  }
  if (in_word) add(typed.substr(start));
  return out;
}

}  // namespace dravo::sqlite
