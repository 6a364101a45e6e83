#pragma once

// Kinds of network failure carried as typed details of an error, so that callers that explain a
// failure to the user (certificate checks, root-store downloads) tell them apart without reading
// texts. Operating-system causes stay in the chain as error numbers (Error::Errno), and the end
// of a context as l10n::ContextEnd.

#include <string>

#include "l10n/error.h"

namespace dravo::network {

enum class Fault {
  kTimeout,      // a network operation ran out of time
  kLookup,       // the name could not be resolved
  kNoSuchHost,   // the resolver answered that the name does not exist
  kProxy,        // the proxy in the way could not be reached
  kEarlyEnd,     // the peer ended the stream before the exchange was complete
  kNotTls,       // the peer's first bytes are not a TLS record
  kTlsAlert,     // the peer ended the TLS handshake with an alert
  kCertificate,  // the TLS layer rejected the peer's certificate
};

struct FaultDetail {
  Fault fault;
  std::string text;
};

// An error of that kind with its own text, optionally around a cause ("text: cause").
l10n::Error FaultError(Fault fault, std::string text, const l10n::Error* cause = nullptr);
// The cause marked as a fault of that kind, its text unchanged.
l10n::Error FaultOver(Fault fault, const l10n::Error& cause);
// The kind of the first fault in the error's chain, if any.
const FaultDetail* FaultOf(const l10n::Error& error);
bool HasFault(const l10n::Error& error, Fault fault);

}  // namespace dravo::network
