#include "platform/storage/vault/media_types.h"

#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "base/utf8.h"

namespace dravo::vault {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void TrimLeft(std::string_view& s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
}

// RFC 2045: any visible ASCII character except the special ones.
bool IsTokenChar(char c) {
  if (c <= ' ' || c >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

std::string_view Token(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && IsTokenChar(s[n])) ++n;
  std::string_view token = s.substr(0, n);
  s.remove_prefix(n);
  return token;
}

// A token or a quoted string; false when neither is there or a quote isn't closed.
bool ParamValue(std::string_view& s) {
  if (s.empty()) return false;
  if (s.front() != '"') return !Token(s).empty();
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      s.remove_prefix(i + 1);
      return true;
    }
  }
  return false;
}

bool ValidParameters(std::string_view s) {
  std::set<std::string> names;
  for (;;) {
    TrimLeft(s);
    if (s.empty()) return true;
    if (s.front() != ';') return false;
    s.remove_prefix(1);
    TrimLeft(s);
    if (s.empty()) return true;  // a trailing semicolon
    std::string name = base::utf8::ToLower(Token(s));
    if (name.empty()) return false;
    TrimLeft(s);
    if (s.empty() || s.front() != '=') return false;
    s.remove_prefix(1);
    TrimLeft(s);
    if (!ParamValue(s)) return false;
    if (!names.insert(name).second) return false;
  }
}

// Deterministic across machines for the types bodies usually have; text types name their charset.
const std::map<std::string, std::string, std::less<>>& BuiltIn() {
  static const auto* table = new std::map<std::string, std::string, std::less<>>{
      {".avif", "image/avif"},
      {".bin", "application/octet-stream"},
      {".css", "text/css; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".ico", "image/x-icon"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".md", "text/markdown; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".webp", "image/webp"},
      {".xml", "text/xml; charset=utf-8"},
      {".yaml", "application/yaml"},
      {".yml", "application/yaml"},
      {".zip", "application/zip"},
  };
  return *table;
}

// The system's registrations, read once.
const std::map<std::string, std::string, std::less<>>& System() {
  static const auto* table = [] {
    auto* t = new std::map<std::string, std::string, std::less<>>;
    std::ifstream in("/etc/mime.types");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line.front() == '#') continue;
      std::istringstream words(line);
      std::string type, extension;
      if (!(words >> type)) continue;
      if (type.starts_with("text/")) type += "; charset=utf-8";
      while (words >> extension) t->emplace("." + base::utf8::ToLower(extension), type);
    }
    return t;
  }();
  return *table;
}

}  // namespace

std::optional<std::string> MediaEssence(std::string_view content_type) {
  std::string_view rest = content_type;
  TrimLeft(rest);
  std::string_view type = Token(rest);
  if (type.empty()) return std::nullopt;
  std::string essence(type);
  if (!rest.empty() && rest.front() == '/') {
    rest.remove_prefix(1);
    std::string_view subtype = Token(rest);
    if (subtype.empty()) return std::nullopt;
    essence += '/';
    essence += subtype;
  }
  if (!ValidParameters(rest)) return std::nullopt;
  return base::utf8::ToLower(essence);
}

std::string MediaTypeByExtension(std::string_view extension) {
  if (auto it = BuiltIn().find(extension); it != BuiltIn().end()) return it->second;
  if (auto it = System().find(extension); it != System().end()) return it->second;
  return "";
}

}  // namespace dravo::vault
