#pragma once

// The request target of an HTTP/1 request line (internal).

#include <string>
#include <string_view>

#include "domain/traffic/url.h"
#include "l10n/error.h"

namespace dravo::httpserver {

struct Target {
  enum class Form { kOrigin, kAbsolute, kAuthority, kAsterisk };
  Form form = Form::kOrigin;
  // Absolute form: scheme (lower case), host with its port as written, path and query.
  traffic::URL url;
  // Host without port or brackets, and the port (explicit, else the scheme's default); for the
  // authority form, those of the authority.
  std::string hostname;
  std::string port;
};

// Accepts the origin form ("/a?b"), the absolute form ("http://host:port/a?b"), "*" and, for
// CONNECT, the authority form ("host:port"). Bytes a URL may not hold (controls, blanks) and a
// malformed authority are errors.
l10n::Result<Target> ParseTarget(std::string_view method, std::string_view target);

// Splits "host[:port]" or "[v6][:port]" into the host without brackets and the port.
bool SplitAuthority(std::string_view authority, std::string& host, std::string& port);

// "path?query" for the request line sent upstream ("/" for an empty path).
std::string RequestURI(const traffic::URL& url);

}  // namespace dravo::httpserver
