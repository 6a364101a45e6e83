#pragma once

// OpenSSL helpers shared by the files of this folder; not for other libraries.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.h"
#include "l10n/error.h"

namespace dravo::certs::crypto {

struct Free {
  void operator()(X509* x) const { X509_free(x); }
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  void operator()(BIO* b) const { BIO_free(b); }
  void operator()(X509_NAME* n) const { X509_NAME_free(n); }
  void operator()(ASN1_INTEGER* i) const { ASN1_INTEGER_free(i); }
  void operator()(BIGNUM* n) const { BN_free(n); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

std::shared_ptr<EVP_PKEY> Share(EVP_PKEY* key);
std::shared_ptr<X509> Share(X509* certificate);

// The oldest queued OpenSSL error as an error value (the queue is emptied), or `fallback`.
l10n::Error LastError(std::string_view fallback);

struct PemBlock {
  std::string type;
  std::string bytes;
};
// The first PEM block of the text, whatever its type.
std::optional<PemBlock> FirstPemBlock(std::string_view text);
std::string EncodePem(std::string_view type, std::string_view bytes);

l10n::Result<std::shared_ptr<EVP_PKEY>> NewP256Key();
// SEC 1 (RFC 5915) DER of an EC private key and back.
l10n::Result<std::string> EncodeEcPrivateKey(EVP_PKEY* key);
l10n::Result<std::shared_ptr<EVP_PKEY>> DecodeEcPrivateKey(std::string_view der);

// A uniform random integer in [0, 2^128).
l10n::Result<Owned<ASN1_INTEGER>> RandomSerial();

// The digest that goes with an EC key of this size.
const EVP_MD* DigestFor(EVP_PKEY* key);

// Signs the certificate with `key` (its digest by DigestFor) and returns it DER-encoded.
l10n::Result<std::string> SignAndEncode(X509* certificate, EVP_PKEY* key);

std::optional<base::Time> TimeOf(const ASN1_TIME* time);
std::int64_t UnixSeconds(base::Time time);

}  // namespace dravo::certs::crypto
