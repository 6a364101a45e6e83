#include "platform/storage/vault/media_types.h"

#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "base/utf8.h"
#include "domain/traffic/body.h"

// g++ 12 warns of overlapping copies inside std::string where a short literal is assigned,
// prepended or appended (GCC bug 105329, a known false positive of its optimiser).
#pragma GCC diagnostic ignored "-Wrestrict"

namespace dravo::vault {

namespace {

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

// Extensions by media type essence.
const std::map<std::string, std::string, std::less<>>& Extensions() {
  static const auto* table = new std::map<std::string, std::string, std::less<>>{
      {"application/javascript", ".js"},
      {"application/json", ".json"},
      {"application/octet-stream", ".bin"},
      {"application/pdf", ".pdf"},
      {"application/problem+json", ".json"},
      {"application/x-javascript", ".js"},
      {"application/x-www-form-urlencoded", ".txt"},
      {"application/xml", ".xml"},
      {"application/zip", ".zip"},
      {"image/gif", ".gif"},
      {"image/jpeg", ".jpg"},
      {"image/png", ".png"},
      {"image/svg+xml", ".svg"},
      {"image/vnd.microsoft.icon", ".ico"},
      {"image/webp", ".webp"},
      {"image/x-icon", ".ico"},
      {"text/css", ".css"},
      {"text/csv", ".csv"},
      {"text/html", ".html"},
      {"text/javascript", ".js"},
      {"text/plain", ".txt"},
      {"text/xml", ".xml"},
  };
  return *table;
}

// The system's registrations by extension.
const std::map<std::string, std::string, std::less<>>& System() {
  static const auto* table = [] {
    auto* t = new std::map<std::string, std::string, std::less<>>;
    for (const auto& [type, extension] : SystemRegistrations()) {
      t->emplace(extension, type.starts_with("text/") ? type + "; charset=utf-8" : type);
    }
    return t;
  }();
  return *table;
}

}  // namespace

std::optional<std::string> MediaEssence(std::string_view content_type) {
  auto parsed = traffic::ParseMediaType(content_type);
  if (!parsed || parsed->type.empty()) return std::nullopt;
  return parsed->type;
}

const std::vector<MediaRegistration>& SystemRegistrations() {
  static const auto* registrations = [] {
    auto* all = new std::vector<MediaRegistration>;
    std::ifstream in("/etc/mime.types");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line.front() == '#') continue;
      std::istringstream words(line);
      std::string type, extension;
      if (!(words >> type)) continue;
      type = base::utf8::ToLower(type);
      while (words >> extension) all->push_back({type, "." + base::utf8::ToLower(extension)});
    }
    return all;
  }();
  return *registrations;
}

std::string MediaTypeByExtension(std::string_view extension) {
  if (auto it = BuiltIn().find(extension); it != BuiltIn().end()) return it->second;
  if (auto it = System().find(extension); it != System().end()) return it->second;
  return "";
}

std::optional<std::string_view> ExtensionByMediaType(std::string_view essence) {
  auto found = Extensions().find(essence);
  if (found == Extensions().end()) return std::nullopt;
  return found->second;
}

}  // namespace dravo::vault
