/*
 * Tidies and checks a request: Normalize trims and fills in defaults, and Valid tests name and
 * method without changing them. Valid ignores the case of the method but does not trim it, so "
 * get " passes only after Normalize.
 */
#include "domain/apiclient/importing/client_records.h"

#include <array>

#include "base/strings.h"
#include "base/utf8.h"

namespace dravo::importing {

namespace {

constexpr std::array<std::string_view, 9> kMethods = {"GET",  "POST",    "PUT",   "PATCH",  "DELETE",
                                                      "HEAD", "OPTIONS", "TRACE", "CONNECT"};

// Bytes outside a-z are copied unchanged, so multi-byte UTF-8 text is not altered.
std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

Request Normalize(Request request) {
  request.name = std::string(base::TrimSpace(request.name));
  request.url = std::string(base::TrimSpace(request.url));
  request.method = base::utf8::ToUpper(base::TrimSpace(request.method));
  if (request.method.empty()) request.method = "GET";
  if (request.body.mode.empty()) request.body.mode = std::string(kBodyNone);
  return request;
}

bool Valid(const Request& request) {
  std::string_view name = base::TrimSpace(request.name);
  // The limit counts code points, not bytes: 128 two-byte letters take 256 bytes and still fit.
  if (name.empty() || base::utf8::Count(name) > static_cast<std::size_t>(kMaxNameLength)) {
    return false;
  }
  std::string method = AsciiUpper(request.method);
  for (auto known : kMethods) {
    if (method == known) return true;
  }
  return false;
}

}  // namespace dravo::importing
