#pragma once

// One host of a certificate set. Users paste URLs and "host:port" texts; the normal form keeps
// only the lower-case host (no brackets, no trailing dot) and the port.

#include <string>
#include <string_view>

#include "base/json.h"
#include "l10n/error.h"

namespace dravo::certcheck {

inline constexpr int kDefaultPort = 443;
inline constexpr int kMaxPort = 65535;
inline constexpr std::size_t kMaxHostBytes = 253;
inline constexpr std::size_t kMaxLabelBytes = 63;

struct Host {
  std::string host;
  int port = 0;  // 0 means 443; -1 after a port that is not a number
  std::string purpose;

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("host", &Host::host), Member("port", &Host::port),
                      Member("purpose", &Host::purpose, kOmitEmpty)};
  }
  friend bool operator==(const Host&, const Host&) = default;
};

Host Normalize(Host host);
// kHostInvalid or kPortInvalid.
l10n::Result<void> Validate(const Host& host);

// "host:port", "[v6]:port": for dialling and for telling duplicates apart.
std::string Address(const Host& host);
// The host alone on port 443, else the address.
std::string Display(const Host& host);
// International labels in their "xn--" form; address literals unchanged.
std::string ASCII(const Host& host);

// An address literal, or labels of letters, digits, marks and inner hyphens whose ASCII form
// fits the name limits.
bool ValidHostname(std::string_view name);
bool ValidLabel(std::string_view label);

}  // namespace dravo::certcheck
