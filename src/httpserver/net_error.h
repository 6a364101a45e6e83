#pragma once

// Failures of network operations as values, written the way such errors usually read
// ("dial tcp 10.0.0.1:80: connect: connection refused"), with their kind kept for callers that
// describe them further.

#include <string>
#include <string_view>

#include "httpserver/net.h"
#include "l10n/error.h"

namespace dravo::httpserver {

// The detail carried by network failures of servers and their upstream connections.
struct NetFailure {
  enum class Kind {
    kResolve,      // the host name did not resolve
    kTimeout,      // a time limit passed
    kCertificate,  // the upstream certificate failed verification
    kNetwork,      // a network operation failed
    kCancelled,    // the client went away or the proxy stopped
    kOther,
  };
  Kind kind = Kind::kOther;
  std::string op;      // "dial", "read", "write", "tls handshake"
  std::string host;    // the name looked up (kResolve) or the address dialled
  std::string detail;  // the inner cause: "connect: connection refused", "i/o timeout"
};

l10n::Error NetError(NetFailure failure);
// Turns an error code of an operation towards `address` into a failure value.
l10n::Error FromCode(const error_code& ec, std::string_view op, std::string_view address);
l10n::Error Cancelled();
l10n::Error TimedOut(std::string_view op, std::string_view address);

}  // namespace dravo::httpserver
