#pragma once

// The request address as the requester reads it: its own parser, so that the query goes out
// byte for byte as written and a placeholder left in the host is refused.

#include <string>
#include <string_view>

#include "domain/traffic/url.h"
#include "l10n/error.h"

namespace dravo::requester {

struct Address {
  std::string scheme;     // "http" or "https"
  std::string userinfo;   // before "@", as written
  std::string host;       // as written; an IPv6 address in brackets
  std::string port;       // digits, or empty
  std::string path;       // escaped
  std::string raw_query;  // without "?"

  // scheme "://" [userinfo "@"] host [":" port] path ["?" query].
  std::string String() const;
  // Host and port as a Host header names them.
  std::string HostPort() const;
  // The host without brackets, lower case.
  std::string Hostname() const;
  // The port, or the scheme's default.
  int PortNumber() const;
  traffic::URL Record() const;
};

// The resolved address text of a request: trimmed, given "http://" when it names exactly
// localhost, a 127.0.0.0/8 or 0.0.0.0 address or [::1] without a scheme and "https://" for any
// other text without one, then parsed. Bytes that cannot stand in a request line (blanks,
// controls, non-ASCII) are percent-escaped in the path and query; nothing else is re-encoded.
l10n::Result<Address> ParseAddress(std::string_view resolved);

// A Location value against the address that answered with it.
l10n::Result<Address> ResolveReference(const Address& base, std::string_view location);

}  // namespace dravo::requester
