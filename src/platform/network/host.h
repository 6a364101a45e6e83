#pragma once

// What the host of a URL is: a name, or an IP literal and where that address leads. A host is an
// IP literal only when the whole of it is one, however a name begins: "127.0.0.1.example.com"
// is a name. Checks that trust this computer or the local network decide by this kind.

#include <optional>
#include <string>
#include <string_view>

namespace dravo::network {

enum class HostKind {
  kName,
  kLoopback,      // 127.0.0.0/8, ::1 (also IPv4-mapped)
  kLocalNetwork,  // private IPv4, link-local, IPv6 unique-local (also IPv4-mapped)
  kOtherAddress,  // any other IP literal
};

// `host` as a URL's authority writes it: dotted IPv4, IPv6 with or without brackets (and an
// optional "%zone"), or a name.
HostKind KindOfHost(std::string_view host);

// The host of an absolute URL ("scheme://[userinfo@]host[:port][/...]"), read to the end of the
// authority, brackets kept; none without an authority.
std::optional<std::string> UrlHost(std::string_view url);

}  // namespace dravo::network
