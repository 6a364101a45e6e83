#pragma once

// Chains made in memory for the tests and the benchmark of the search limits: certificates of one
// subject and one key cross-signing each other, and roots of that subject with keys of their own,
// so that every link the search considers costs a signature check.

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

#include "platform/certcheck/verify.h"
#include "platform/certs/certificate.h"

namespace dravo::certcheck::made {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

inline Key NewKey() { return Key(EVP_EC_gen("P-256"), EVP_PKEY_free); }

// Valid from 2020 to 2040.
inline certs::Certificate Make(const std::string& subject, EVP_PKEY* key, const std::string& issuer,
                               EVP_PKEY* signer, bool ca, long serial,
                               const std::string& dns = "") {
  std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), X509_free);
  X509_set_version(x.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serial);
  const auto name = [](const std::string& cn) {
    X509_NAME* n = X509_NAME_new();
    X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    return n;
  };
  X509_NAME* subject_name = name(subject);
  X509_NAME* issuer_name = name(issuer);
  X509_set_subject_name(x.get(), subject_name);
  X509_set_issuer_name(x.get(), issuer_name);
  X509_NAME_free(subject_name);
  X509_NAME_free(issuer_name);
  ASN1_TIME_set(X509_getm_notBefore(x.get()), 1577836800);  // 2020-01-01
  ASN1_TIME_set(X509_getm_notAfter(x.get()), 2208988800);   // 2040-01-01
  X509_set_pubkey(x.get(), key);
  const auto add = [&](int nid, const std::string& value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, nullptr, nid, value.c_str());
    X509_add_ext(x.get(), ext, -1);
    X509_EXTENSION_free(ext);
  };
  add(NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
  if (!dns.empty()) add(NID_subject_alt_name, "DNS:" + dns);
  X509_sign(x.get(), signer, EVP_sha256());
  unsigned char* der = nullptr;
  const int size = i2d_X509(x.get(), &der);
  auto parsed = certs::Certificate::FromDer(
      std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size)));
  OPENSSL_free(der);
  return parsed ? *parsed : certs::Certificate();
}

struct CrossSigned {
  Chain served;  // the leaf for "loop.test", then `count` certificates of "Loop CA"
  Chain roots;   // `roots` roots named "Loop CA", none holding the key of the served ones
};

inline CrossSigned MakeCrossSigned(std::size_t count, std::size_t roots) {
  CrossSigned out;
  const Key ca = NewKey();
  const Key leaf = NewKey();
  out.served.push_back(Make("loop.test", leaf.get(), "Loop CA", ca.get(), false, 1, "loop.test"));
  for (std::size_t i = 0; i < count; ++i) {
    out.served.push_back(
        Make("Loop CA", ca.get(), "Loop CA", ca.get(), true, static_cast<long>(100 + i)));
  }
  for (std::size_t i = 0; i < roots; ++i) {
    const Key own = NewKey();
    out.roots.push_back(
        Make("Loop CA", own.get(), "Loop CA", own.get(), true, static_cast<long>(1000 + i)));
  }
  return out;
}

}  // namespace dravo::certcheck::made
