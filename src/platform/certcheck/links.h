#pragma once

// The tests one certificate of a path must pass, apart from how paths are searched.

#include <string>
#include <string_view>

#include "base/time.h"
#include "platform/certs/certificate.h"

typedef struct x509_st X509;

namespace dravo::certcheck {

// A critical extension the library does not handle.
bool HasUnhandledCriticalExtension(X509* certificate);
bool WithinValidity(const certs::Certificate& certificate, base::Time at);
// The ASCII host against the DNS names of the subject alternative names ("*" matching exactly one
// left-most label), an address literal against their addresses; the common name is never used.
bool MatchesHost(X509* leaf, std::string_view host);
// Signed with MD5, MD4, MD2 or SHA-1.
bool InsecureSignature(X509* certificate);
// "SHA1-RSA", "ECDSA-SHA256", or the library's long name of the algorithm.
std::string SignatureAlgorithmName(X509* certificate);
// Whether the extended key usage allows TLS server authentication (none allows everything).
bool AllowsServerAuth(X509* certificate);

}  // namespace dravo::certcheck
