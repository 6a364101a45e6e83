#include "platform/certs/issuer.h"

#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "base/strings.h"
#include "base/utf8.h"
#include "platform/certs/crypto.h"
#include "platform/network/address.h"

namespace dravo::certs {

using l10n::Error;
using l10n::Result;

namespace {

constexpr std::size_t kCacheLimit = 2048;
constexpr auto kLeafLifetime = std::chrono::hours(24 * 30);
constexpr auto kBackdate = std::chrono::hours(1);
// A cached leaf is replaced this long before it ends.
constexpr auto kRenewBefore = std::chrono::hours(1);

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Alternative names built as values: a requested name never passes through a configuration text.
Result<void> AddAlternativeNames(X509* x509, const std::vector<std::string>& names) {
  GENERAL_NAMES* list = sk_GENERAL_NAME_new_null();
  if (list == nullptr) return std::unexpected(crypto::LastError("out of memory"));
  auto release = [&] { GENERAL_NAMES_free(list); };
  for (const std::string& name : names) {
    GENERAL_NAME* entry = GENERAL_NAME_new();
    if (entry == nullptr) {
      release();
      return std::unexpected(crypto::LastError("out of memory"));
    }
    auto ip = network::Address::Parse(name);
    if (ip && ip->zone().empty()) {
      network::Address unmapped = ip->Unmap();
      std::string_view bytes = unmapped.Bytes();
      ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
      ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
      GENERAL_NAME_set0_value(entry, GEN_IPADD, value);
    } else {
      if (!IsAscii(name)) {
        GENERAL_NAME_free(entry);
        release();
        return std::unexpected(Error::Plain("x509: SAN dNSName is malformed"));
      }
      ASN1_IA5STRING* value = ASN1_IA5STRING_new();
      ASN1_STRING_set(value, name.data(), static_cast<int>(name.size()));
      GENERAL_NAME_set0_value(entry, GEN_DNS, value);
    }
    sk_GENERAL_NAME_push(list, entry);
  }
  int added = X509_add1_ext_i2d(x509, NID_subject_alt_name, list, 0, X509V3_ADD_DEFAULT);
  release();
  if (added != 1) return std::unexpected(crypto::LastError("couldn't add the names"));
  return {};
}

Result<void> AddExtension(X509* x509, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
  if (extension == nullptr) return std::unexpected(crypto::LastError("bad extension"));
  int added = X509_add_ext(x509, extension, -1);
  X509_EXTENSION_free(extension);
  if (added != 1) return std::unexpected(crypto::LastError("couldn't add an extension"));
  return {};
}

Result<std::string> SignLeaf(const Authority& authority, EVP_PKEY* leaf_key, ASN1_INTEGER* serial,
                             const std::vector<std::string>& names, base::Time now) {
  crypto::Owned<X509> x509(X509_new());
  crypto::Owned<X509_NAME> subject(X509_NAME_new());
  if (!x509 || !subject) return std::unexpected(crypto::LastError("out of memory"));
  X509* root = authority.certificate().x509();
  std::int64_t seconds = crypto::UnixSeconds(now);
  const auto* organisation = reinterpret_cast<const unsigned char*>("Varnholt");
  // A plain UTF8String: the common name is not held to the 64-character bound, as the names
  // that matter are the alternative ones.
  const std::string& first = names.front();
  bool ok =
      X509_set_version(x509.get(), X509_VERSION_3) == 1 &&
      X509_set_serialNumber(x509.get(), serial) == 1 &&
      X509_NAME_add_entry_by_NID(subject.get(), NID_organizationName, MBSTRING_UTF8, organisation,
                                 -1, -1, 0) == 1 &&
      X509_NAME_add_entry_by_NID(subject.get(), NID_commonName, V_ASN1_UTF8STRING,
                                 reinterpret_cast<const unsigned char*>(first.data()),
                                 static_cast<int>(first.size()), -1, 0) == 1 &&
      X509_set_subject_name(x509.get(), subject.get()) == 1 &&
      X509_set_issuer_name(x509.get(), X509_get_subject_name(root)) == 1 &&
      ASN1_TIME_set(
          X509_getm_notBefore(x509.get()),
          static_cast<time_t>(
              seconds - std::chrono::duration_cast<std::chrono::seconds>(kBackdate).count())) !=
          nullptr &&
      ASN1_TIME_set(
          X509_getm_notAfter(x509.get()),
          static_cast<time_t>(
              seconds + std::chrono::duration_cast<std::chrono::seconds>(kLeafLifetime).count())) !=
          nullptr &&
      X509_set_pubkey(x509.get(), leaf_key) == 1;
  if (!ok) return std::unexpected(crypto::LastError("couldn't fill the certificate"));

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, root, x509.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] :
       {std::pair{NID_key_usage, "critical,digitalSignature,keyEncipherment"},
        std::pair{NID_ext_key_usage, "serverAuth"},
        std::pair{NID_basic_constraints, "critical,CA:FALSE"},
        std::pair{NID_authority_key_identifier, "keyid"}}) {
    if (auto added = AddExtension(x509.get(), &ctx, nid, value); !added) {
      return std::unexpected(added.error());
    }
  }
  if (auto added = AddAlternativeNames(x509.get(), names); !added) {
    return std::unexpected(added.error());
  }
  return crypto::SignAndEncode(x509.get(), authority.private_key());
}

bool Fresh(const TlsCertificate& certificate, base::Time now) {
  return now < certificate.leaf.NotAfter() - kRenewBefore;
}

}  // namespace

std::string NormalizeHost(std::string_view name) {
  std::string host = base::utf8::ToLower(base::TrimSpace(name));
  if (auto split = network::SplitHostPort(host)) host = std::move(split->host);
  auto first = host.find_first_not_of("[]");
  if (first == std::string::npos) return {};
  auto last = host.find_last_not_of("[]");
  return host.substr(first, last - first + 1);
}

Result<std::shared_ptr<Issuer>> Issuer::New(Authority authority, Clock clock) {
  auto key = crypto::NewP256Key();
  if (!key) {
    return std::unexpected(
        Error::Wrap(key.error(), "platform.certs.error.create-key-host-certificates"));
  }
  return std::shared_ptr<Issuer>(
      new Issuer(std::move(authority), std::move(*key), std::move(clock)));
}

Issuer::Issuer(Authority authority, std::shared_ptr<EVP_PKEY> leaf_key, Clock clock)
    : authority_(std::move(authority)), leaf_key_(std::move(leaf_key)), clock_(std::move(clock)) {}

base::Time Issuer::Now() const { return clock_ ? clock_() : base::Now(); }

Result<std::shared_ptr<const TlsCertificate>> Issuer::For(std::string_view name) {
  return ForNames({std::string(name)});
}

Result<std::shared_ptr<const TlsCertificate>> Issuer::ForNames(
    const std::vector<std::string>& names) {
  std::vector<std::string> hosts;
  for (const auto& name : names) {
    std::string host = NormalizeHost(name);
    if (!host.empty() && std::find(hosts.begin(), hosts.end(), host) == hosts.end()) {
      hosts.push_back(std::move(host));
    }
  }
  if (hosts.empty()) return std::unexpected(Error::New("platform.certs.error.no-name-certificate"));
  std::string key;
  for (const auto& host : hosts) {
    if (!key.empty()) key += ',';
    key += host;
  }
  {
    std::shared_lock lock(mu_);
    auto found = cache_.find(key);
    if (found != cache_.end() && Fresh(*found->second, Now())) return found->second;
  }
  // Issued outside the lock: two threads that miss the same names may both sign, and the later
  // one is kept; both leaves are valid.
  auto issued = Issue(hosts);
  if (!issued) return issued;
  Remember(key, *issued);
  return issued;
}

void Issuer::Reset() {
  std::unique_lock lock(mu_);
  cache_.clear();
}

Result<std::shared_ptr<const TlsCertificate>> Issuer::Issue(const std::vector<std::string>& names) {
  auto serial = crypto::RandomSerial();
  if (!serial) {
    return std::unexpected(
        Error::Wrap(serial.error(), "platform.certs.error.create-serial-number"));
  }
  const std::string& host = names.front();
  auto der = SignLeaf(authority_, leaf_key_.get(), serial->get(), names, Now());
  if (!der) {
    return std::unexpected(
        Error::Wrap(der.error(), "platform.certs.error.sign-certificate", {{"host", host}}));
  }
  auto leaf = Certificate::FromDer(*der);
  if (!leaf) {
    return std::unexpected(
        Error::Wrap(leaf.error(), "platform.certs.error.parse-certificate-2", {{"host", host}}));
  }
  auto certificate = std::make_shared<TlsCertificate>();
  certificate->chain = {*der, authority_.certificate().Der()};
  certificate->private_key = leaf_key_;
  certificate->leaf = std::move(*leaf);
  return certificate;
}

void Issuer::Remember(const std::string& key, std::shared_ptr<const TlsCertificate> certificate) {
  std::unique_lock lock(mu_);
  if (cache_.size() >= kCacheLimit) {
    base::Time now = Now();
    std::erase_if(cache_, [now](const auto& entry) { return !Fresh(*entry.second, now); });
  }
  if (cache_.size() >= kCacheLimit) cache_.clear();
  cache_[key] = std::move(certificate);
}

}  // namespace dravo::certs
