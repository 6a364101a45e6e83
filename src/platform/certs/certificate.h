#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/time.h"
#include "l10n/error.h"

// From <openssl/types.h>; the detail stays in the .cpp files.
typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace dravo::certs {

// A parsed X.509 certificate with its DER bytes; copies share the parsed form.
class Certificate {
 public:
  Certificate() = default;
  // The whole text must be one DER certificate.
  static l10n::Result<Certificate> FromDer(std::string_view der);

  bool valid() const { return x509_ != nullptr; }
  const std::string& Der() const { return der_; }
  // One PEM block of type "CERTIFICATE" encoded from the DER.
  std::string Pem() const;
  // The subject's common name ("" when it has none).
  std::string CommonName() const;
  // The serial number in decimal.
  std::string SerialNumber() const;
  base::Time NotBefore() const;
  base::Time NotAfter() const;
  // For the TLS layer; owned by this object.
  X509* x509() const { return x509_.get(); }

 private:
  std::shared_ptr<X509> x509_;
  std::string der_;
};

// SHA-256 of the DER as 32 upper-case hexadecimal pairs joined by ":" (95 characters).
std::string Fingerprint(const Certificate& certificate);

}  // namespace dravo::certs
