#include "platform/certcheck/der.h"

#include <openssl/x509.h>

namespace dravo::certcheck {

namespace {

std::string NameDer(const X509_NAME* name) {
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
  // The bytes as they were read, not a re-encoding.
  if (name == nullptr || X509_NAME_get0_der(name, &bytes, &size) != 1) return {};
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

}  // namespace

std::string SubjectDer(X509* certificate) { return NameDer(X509_get_subject_name(certificate)); }
std::string IssuerDer(X509* certificate) { return NameDer(X509_get_issuer_name(certificate)); }

}  // namespace dravo::certcheck
