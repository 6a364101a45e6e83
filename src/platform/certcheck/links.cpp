#include "platform/certcheck/links.h"

#include <arpa/inet.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "base/strings.h"

namespace dravo::certcheck {

namespace {

bool IsAddressLiteral(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// Letter case is ignored; a left-most "*" label stands for exactly one non-empty label.
bool MatchesName(std::string pattern, std::string_view host) {
  pattern = base::AsciiLower(pattern);
  if (!pattern.empty() && pattern.back() == '.') pattern.pop_back();
  if (pattern == host) return true;
  if (!pattern.starts_with("*.") || pattern.size() < 3) return false;
  const std::size_t dot = host.find('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return host.substr(dot) == std::string_view(pattern).substr(1);
}

std::string DigestName(int md) {
  switch (md) {
    case NID_md2:
      return "MD2";
    case NID_md5:
      return "MD5";
    case NID_sha1:
      return "SHA1";
    case NID_sha256:
      return "SHA256";
    case NID_sha384:
      return "SHA384";
    case NID_sha512:
      return "SHA512";
    default:
      return {};
  }
}

}  // namespace

bool HasUnhandledCriticalExtension(X509* certificate) {
  for (int i = 0; i < X509_get_ext_count(certificate); ++i) {
    X509_EXTENSION* extension = X509_get_ext(certificate, i);
    if (X509_EXTENSION_get_critical(extension) == 1 && X509_supported_extension(extension) != 1) {
      return true;
    }
  }
  return false;
}

bool WithinValidity(const certs::Certificate& certificate, base::Time at) {
  return at >= certificate.NotBefore() && at <= certificate.NotAfter();
}

bool MatchesHost(X509* leaf, std::string_view host_text) {
  const std::string host = base::AsciiLower(host_text);
  if (IsAddressLiteral(host)) return X509_check_ip_asc(leaf, host.c_str(), 0) == 1;
  auto* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(leaf, NID_subject_alt_name, nullptr, nullptr));
  if (names == nullptr) return false;
  bool matched = false;
  for (int i = 0; i < sk_GENERAL_NAME_num(names) && !matched; ++i) {
    const GENERAL_NAME* entry = sk_GENERAL_NAME_value(names, i);
    if (entry->type != GEN_DNS) continue;
    const ASN1_STRING* value = entry->d.dNSName;
    matched = MatchesName(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                      static_cast<std::size_t>(ASN1_STRING_length(value))),
                          host);
  }
  GENERAL_NAMES_free(names);
  return matched;
}

bool InsecureSignature(X509* certificate) {
  int md = NID_undef;
  int pk = NID_undef;
  if (OBJ_find_sigid_algs(X509_get_signature_nid(certificate), &md, &pk) != 1) return false;
  return md == NID_md2 || md == NID_md4 || md == NID_md5 || md == NID_sha1;
}

std::string SignatureAlgorithmName(X509* certificate) {
  const int nid = X509_get_signature_nid(certificate);
  int md = NID_undef;
  int pk = NID_undef;
  if (OBJ_find_sigid_algs(nid, &md, &pk) == 1) {
    const std::string digest = DigestName(md);
    if (!digest.empty()) {
      if (pk == NID_rsaEncryption) return digest + "-RSA";
      if (pk == NID_X9_62_id_ecPublicKey) return "ECDSA-" + digest;
      if (pk == NID_dsa) return "DSA-" + digest;
    }
  }
  const char* name = OBJ_nid2ln(nid);
  return name != nullptr ? name : "unknown";
}

bool AllowsServerAuth(X509* certificate) {
  if ((X509_get_extension_flags(certificate) & EXFLAG_XKUSAGE) == 0) return true;
  return (X509_get_extended_key_usage(certificate) & (XKU_SSL_SERVER | XKU_ANYEKU)) != 0;
}

}  // namespace dravo::certcheck
