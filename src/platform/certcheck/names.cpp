#include "platform/certcheck/names.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "base/utf8.h"
#include "platform/certcheck/der.h"

namespace dravo::certcheck {

namespace {

bool Unsafe(char32_t rune) {
  return rune < 0x20 || (rune >= 0x7f && rune <= 0x9f) || (rune >= 0x202a && rune <= 0x202e) ||
         (rune >= 0x2066 && rune <= 0x2069);
}

// The first value of an attribute of the subject as UTF-8; "" when absent.
std::string First(const X509_NAME* name, int nid) {
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return {};
  unsigned char* utf8 = nullptr;
  const int length =
      ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
  if (length < 0) return {};
  std::string value(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return value;
}

std::string Rfc2253(const X509_NAME* name) {
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
  if (!out) return {};
  X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  const long size = BIO_get_mem_data(out.get(), &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

bool SelfSigned(X509* certificate) {
  if (X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)) != 0 ||
      SubjectDer(certificate) != IssuerDer(certificate)) {
    return false;
  }
  EVP_PKEY* key = X509_get0_pubkey(certificate);
  return key != nullptr && X509_verify(certificate, key) == 1;
}

std::string IssuerName(const certs::Certificate& certificate) {
  const X509_NAME* issuer = X509_get_issuer_name(certificate.x509());
  std::string name = First(issuer, NID_commonName);
  if (name.empty()) name = Rfc2253(issuer);
  return SafeText(name);
}

bool SameKeyType(const certs::Certificate& a, const certs::Certificate& b) {
  EVP_PKEY* key_a = X509_get0_pubkey(a.x509());
  EVP_PKEY* key_b = X509_get0_pubkey(b.x509());
  return key_a != nullptr && key_b != nullptr &&
         EVP_PKEY_get_base_id(key_a) == EVP_PKEY_get_base_id(key_b);
}

bool SelfSigned(const certs::Certificate& certificate) {
  return certificate.valid() && SelfSigned(certificate.x509());
}

std::string SafeText(std::string_view text) {
  const std::string valid = base::utf8::Sanitize(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t pos = 0; pos < valid.size();) {
    std::size_t size = 0;
    const char32_t rune = base::utf8::Decode(valid, pos, size);
    base::utf8::Append(out, Unsafe(rune) ? U'\uFFFD' : rune);
    pos += size == 0 ? 1 : size;
  }
  return out;
}

std::vector<std::string> DnsNames(const certs::Certificate& certificate) {
  std::vector<std::string> names;
  auto* general = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(certificate.x509(), NID_subject_alt_name, nullptr, nullptr));
  if (general == nullptr) return names;
  for (int i = 0; i < sk_GENERAL_NAME_num(general); ++i) {
    const GENERAL_NAME* entry = sk_GENERAL_NAME_value(general, i);
    if (entry->type != GEN_DNS) continue;
    const ASN1_STRING* value = entry->d.dNSName;
    names.push_back(
        SafeText(std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                  static_cast<std::size_t>(ASN1_STRING_length(value)))));
  }
  GENERAL_NAMES_free(general);
  return names;
}

std::string CertName(const certs::Certificate& certificate) {
  const X509_NAME* subject = X509_get_subject_name(certificate.x509());
  const std::string unit = First(subject, NID_organizationalUnitName);
  const std::string common = First(subject, NID_commonName);
  if (!unit.empty() && (common.empty() || unit.find(common) != std::string::npos)) {
    return SafeText(ReplaceAll(unit, " - ", " \u2013 "));
  }
  if (!common.empty()) return SafeText(common);
  const std::string organization = First(subject, NID_organizationName);
  if (!organization.empty()) return SafeText(organization);
  return SafeText(Rfc2253(subject));
}

std::string SubjectHashOld(const certs::Certificate& certificate) {
  const std::string der = SubjectDer(certificate.x509());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(der.data(), der.size(), digest, &size, EVP_md5(), nullptr) != 1 || size < 4) {
    return "00000000";
  }
  const std::uint32_t value = std::uint32_t{digest[0]} | std::uint32_t{digest[1]} << 8 |
                              std::uint32_t{digest[2]} << 16 | std::uint32_t{digest[3]} << 24;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i)
    text[static_cast<std::size_t>(7 - i)] = kHex[(value >> (4 * i)) & 15];
  return text;
}

ChainOrder OrderedChain(const std::vector<certs::Certificate>& served) {
  ChainOrder out;
  std::vector<bool> used(served.size(), false);
  std::vector<std::size_t> positions{0};
  used[0] = true;
  out.chain.push_back(served[0]);
  while (!SelfSigned(out.chain.back().x509())) {
    const std::string issuer = IssuerDer(out.chain.back().x509());
    std::size_t next = served.size();
    for (std::size_t i = 0; i < served.size(); ++i) {
      if (!used[i] && SubjectDer(served[i].x509()) == issuer) {
        next = i;
        break;
      }
    }
    if (next == served.size()) break;
    used[next] = true;
    positions.push_back(next);
    out.chain.push_back(served[next]);
  }
  out.served_in_order = true;
  for (std::size_t i = 1; i < positions.size(); ++i) {
    if (positions[i] != i) out.served_in_order = false;
  }
  for (std::size_t i = 0; i < served.size(); ++i) {
    if (!used[i]) out.left_over.push_back(served[i]);
  }
  return out;
}

bool SameOrganization(const certs::Certificate& a, const certs::Certificate& b) {
  const auto first_word = [](const certs::Certificate& c) {
    const std::string organization = First(X509_get_subject_name(c.x509()), NID_organizationName);
    std::string word;
    for (std::size_t pos = 0; pos < organization.size();) {
      std::size_t size = 0;
      const char32_t rune = base::utf8::Decode(organization, pos, size);
      pos += size == 0 ? 1 : size;
      if (base::utf8::IsSpace(rune)) {
        if (word.empty()) continue;
        break;
      }
      base::utf8::Append(word, rune);
    }
    return base::utf8::ToLower(word);
  };
  const std::string left = first_word(a);
  return !left.empty() && left == first_word(b);
}

}  // namespace dravo::certcheck
