#pragma once

// Failures of upstream connections as values, and their description for the exchange record
// (internal).

#include <string>
#include <string_view>

#include "l10n/error.h"
#include "l10n/phrase.h"
#include "proxy/net.h"

namespace dravo::proxy {

// The detail carried by network failures of the proxy.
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

// The phrase an exchange records for an upstream failure: an untrusted certificate, an unknown
// host, a passed deadline, a failed network operation, else the error's own text.
l10n::Phrase DescribeUpstreamError(const l10n::Error& error);
// The same for a body that broke off once the response had begun: a failed network operation
// then is no failure to connect.
l10n::Phrase DescribeBodyError(const l10n::Error& error);

}  // namespace dravo::proxy
