#pragma once

// What the TLS probe connects to and what it brings back.

#include <optional>
#include <string>
#include <vector>

#include "l10n/error.h"
#include "platform/certs/certificate.h"

namespace dravo::tlsprobe {

struct Target {
  std::string host;  // a host name or an IP address literal (IPv6 without brackets)
  int port = 0;      // 0 means 443

  // "host:port" with 443 for 0; an IPv6 literal in square brackets.
  std::string Address() const;
};

struct Result {
  Target target;                 // exactly as passed in
  std::vector<std::string> ips;  // every address of the lookup, in its order
  std::string ip;                // the address the TLS connection was made to
  bool nxdomain = false;         // the lookup said the name does not exist
  std::optional<l10n::Error> err;
  std::string tls_version;  // "TLS 1.0" ... "TLS 1.3", else "0x" and four hex digits
  std::string cipher;       // the suite's standard name, else "0x" and four hex digits
  std::vector<certs::Certificate> certs;  // as the server sent them, leaf first

  bool Reachable() const { return !certs.empty(); }
};

}  // namespace dravo::tlsprobe
