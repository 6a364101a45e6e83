#include "platform/certs/certificate.h"

#include <openssl/bn.h>
#include <openssl/sha.h>

#include "platform/certs/crypto.h"

namespace dravo::certs {

l10n::Result<Certificate> Certificate::FromDer(std::string_view der) {
  const auto* data = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* end = data + der.size();
  X509* parsed = d2i_X509(nullptr, &data, static_cast<long>(der.size()));
  if (parsed == nullptr) return std::unexpected(crypto::LastError("malformed certificate"));
  if (data != end) {
    X509_free(parsed);
    return std::unexpected(l10n::Error::Plain("x509: trailing data"));
  }
  Certificate c;
  c.x509_ = crypto::Share(parsed);
  c.der_ = std::string(der);
  return c;
}

std::string Certificate::Pem() const { return crypto::EncodePem("CERTIFICATE", der_); }

std::string Certificate::CommonName() const {
  if (!x509_) return {};
  const X509_NAME* subject = X509_get_subject_name(x509_.get());
  int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index < 0) return {};
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  unsigned char* utf8 = nullptr;
  int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) return {};
  std::string name(reinterpret_cast<const char*>(utf8), length);
  OPENSSL_free(utf8);
  return name;
}

std::string Certificate::SerialNumber() const {
  if (!x509_) return {};
  crypto::Owned<BIGNUM> number(ASN1_INTEGER_to_BN(X509_get0_serialNumber(x509_.get()), nullptr));
  if (!number) return {};
  char* text = BN_bn2dec(number.get());
  std::string decimal = text != nullptr ? text : "";
  OPENSSL_free(text);
  return decimal;
}

base::Time Certificate::NotBefore() const {
  if (!x509_) return {};
  return crypto::TimeOf(X509_get0_notBefore(x509_.get())).value_or(base::Time{});
}

base::Time Certificate::NotAfter() const {
  if (!x509_) return {};
  return crypto::TimeOf(X509_get0_notAfter(x509_.get())).value_or(base::Time{});
}

std::string Fingerprint(const Certificate& certificate) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(certificate.Der().data()), certificate.Der().size(),
         digest);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char byte : digest) {
    if (!text.empty()) text += ':';
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

}  // namespace dravo::certs
