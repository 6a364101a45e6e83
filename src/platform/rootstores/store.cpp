#include "platform/rootstores/store.h"

#include <fmt/format.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include "base/strings.h"

namespace dravo::rootstores {

namespace {

// The DER of an OpenSSL object through its i2d function; empty on failure.
template <class T>
std::string Encoded(const T* object, int (*encode)(const T*, unsigned char**)) {
  const int size = encode(object, nullptr);
  if (size <= 0) return "";
  std::string out(static_cast<std::size_t>(size), '\0');
  auto* at = reinterpret_cast<unsigned char*>(out.data());
  encode(object, &at);
  return out;
}

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return base::HexLower(digest, sizeof digest);
}

}  // namespace

std::string RootKey(const certs::Certificate& certificate) {
  // OpenSSL keeps the subject's bytes as they were read.
  std::string raw = Encoded<X509_NAME>(X509_get_subject_name(certificate.x509()), i2d_X509_NAME);
  raw += Encoded<X509_PUBKEY>(X509_get_X509_PUBKEY(certificate.x509()), i2d_X509_PUBKEY);
  return Sha256Hex(raw);
}

std::string Fingerprint(const certs::Certificate& certificate) {
  std::string hex = Sha256Hex(certificate.Der());
  for (char& c : hex) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
  return hex;
}

bool Store::Has(const certs::Certificate& certificate) const {
  return keys.contains(RootKey(certificate));
}

std::string Store::Label() const {
  if (api > 0) return fmt::format("{} {} (API {})", platform, name, api);
  return platform + " " + name;
}

Store NewStore(std::string_view platform, std::string_view name, int api, std::string_view source,
               const std::vector<certs::Certificate>& certificates) {
  Store store;
  store.platform = platform;
  store.name = name;
  store.api = api;
  store.source = source;
  store.pool = std::shared_ptr<X509_STORE>(X509_STORE_new(), X509_STORE_free);
  for (const certs::Certificate& certificate : certificates) {
    if (!certificate.valid()) continue;
    if (!store.keys.insert(RootKey(certificate)).second) continue;
    if (store.pool) X509_STORE_add_cert(store.pool.get(), certificate.x509());
    store.certs.push_back(certificate);
  }
  return store;
}

}  // namespace dravo::rootstores
