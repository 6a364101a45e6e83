#include "domain/traffic/path_template.h"

#include "domain/identifier/identifier.h"

// g++ 12 warns of overlapping copies inside std::string where a short literal is assigned,
// prepended or appended (GCC bug 105329, a known false positive of its optimiser).
#pragma GCC diagnostic ignored "-Wrestrict"

namespace dravo::traffic {

std::string PathTemplate(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) return "/";
  std::string out;
  out.reserve(path.size());
  bool replaced = false;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path.find('/', start);
    std::string_view segment = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (identifier::Is(segment)) {
      out += "{id}";
      replaced = true;
    } else {
      out += segment;
    }
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return replaced ? out : std::string(path);
}

std::string EndpointTemplate(std::string_view path) {
  // The query goes first, so that "/users/?page=2" is the endpoint "/users" like "/users/".
  path = path.substr(0, path.find_first_of("?#"));
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/";
  return "/" + PathTemplate(path);
}

}  // namespace dravo::traffic
