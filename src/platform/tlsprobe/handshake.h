#pragma once

// The TLS handshake of a probe on a connected socket: it verifies nothing, offers every protocol
// version from TLS 1.0 and every suite the TLS library has, and records what the server sent.
// Nothing is sent after the handshake and no client certificate is ever loaded, so the context
// stays the probe's own and never serves a connection that carries data.

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/error.h"
#include "platform/certs/certificate.h"
#include "platform/network/dialer.h"

namespace dravo::tlsprobe {

inline constexpr std::size_t kMaxCertListBytes = 256 * 1024;
inline constexpr std::size_t kMaxCerts = 32;

struct Handshaken {
  std::string tls_version;
  std::string cipher;
  std::vector<certs::Certificate> certs;
};

// Completes the handshake before `deadline` unless `stop` is requested. `server_name` goes out as
// SNI unless it is empty; `peer` ("ip:port") names the server in error texts. Failures carry a
// network::Fault (not TLS, alert, early end, time-out, cancel) or the system's error number.
l10n::Result<Handshaken> Handshake(network::Socket& socket, std::string_view server_name,
                                   std::string_view peer,
                                   std::chrono::steady_clock::time_point deadline,
                                   std::stop_token stop);

// "TLS 1.0" ... "TLS 1.3" for the wire values 0x0301 ... 0x0304, else "0x" and four hex digits.
std::string VersionName(int version);

}  // namespace dravo::tlsprobe
