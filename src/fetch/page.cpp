#include "fetch/page.h"

#include <boost/url/parse.hpp>

#include "base/strings.h"
#include "base/utf8.h"

namespace dravo::fetch {

namespace {

// The type and subtype of a Content-Type value, lower-cased, without parameters.
std::string MediaType(std::string_view content_type) {
  std::string_view type = content_type.substr(0, content_type.find(';'));
  return base::utf8::ToLower(base::TrimSpace(type));
}

}  // namespace

bool IsPage(std::string_view content_type, std::string_view body) {
  const std::string type = MediaType(content_type);
  if (type == "text/html" || type == "application/xhtml+xml") return true;
  std::string_view head = body.substr(0, 512);
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  while (!head.empty() && (head.front() == ' ' || head.front() == '\t' || head.front() == '\r' ||
                           head.front() == '\n')) {
    head.remove_prefix(1);
  }
  std::string lower(head.substr(0, 14));
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.starts_with("<!doctype html") || lower.starts_with("<html");
}

std::string NameFromURL(std::string_view url) {
  auto parsed = boost::urls::parse_uri_reference(url);
  if (!parsed) return {};
  std::string path = parsed->path();
  while (!path.empty() && path.back() == '/') path.pop_back();
  std::string name = path.substr(path.rfind('/') + 1);
  return name == "." ? std::string() : name;
}

}  // namespace dravo::fetch
