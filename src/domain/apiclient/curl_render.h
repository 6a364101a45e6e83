#pragma once

// A request written as a curl command line for a POSIX shell: every word single-quoted where it
// needs to be, so the shell passes method, URL, headers and body exactly as given.

#include <map>
#include <string>
#include <vector>

namespace dravo::apiclient::curl {

struct Header {
  std::string name;
  std::string value;
};

struct Invocation {
  std::string method{};  // trimmed and upper-cased; GET when empty
  std::string url{};     // printed as given
  std::vector<Header> headers{};
  std::string body{};       // bytes
  std::string body_file{};  // a file holding the body; when set, `body` is ignored
  bool insecure = false;
  bool follow_redirects = false;
  double max_time = 0;  // seconds; 0 or less is none
};

// The command, one argument per continuation line. A body that is not printable text is piped
// in by printf, byte for byte. Never fails.
std::string Render(const Invocation& invocation);

// The headers sorted by name, each value an entry of its own; Content-Encoding left out when
// `drop_content_encoding`.
std::vector<Header> CurlHeaders(const std::map<std::string, std::vector<std::string>>& headers,
                                bool drop_content_encoding);

}  // namespace dravo::apiclient::curl
