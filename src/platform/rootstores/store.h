#pragma once

// One platform version's root store, read-only once made and shared between threads.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "l10n/error.h"
#include "platform/certs/certificate.h"

// From <openssl/types.h>.
typedef struct x509_store_st X509_STORE;

namespace dravo::rootstores {

struct Store {
  std::string platform;                   // kAndroid or kIOS
  std::string name;                       // the version name of the catalogue
  int api = 0;                            // the Android API level; 0 for iOS
  std::string source;                     // the address the data came from
  std::shared_ptr<X509_STORE> pool;       // the roots, for chain verification
  std::vector<certs::Certificate> certs;  // distinct roots, in the order they first appear
  int unmatched = 0;      // iOS: listed fingerprints without a candidate certificate
  base::Time fetched_at;  // the download, or the modification of the cached copy used
  std::optional<l10n::Error> refresh_err;  // a failed refresh whose cached copy is in use
  std::set<std::string> keys;              // RootKey of each of certs

  // Whether a root with the certificate's subject and key is in the store.
  bool Has(const certs::Certificate& certificate) const;
  // "Android 14 (API 34)", "iOS 17.4".
  std::string Label() const;
};

// A failed version: "Android 14" or "iOS 17.4" and why.
struct StoreError {
  std::string label;
  l10n::Error err;
};

Store NewStore(std::string_view platform, std::string_view name, int api, std::string_view source,
               const std::vector<certs::Certificate>& certificates);

// 64 lowercase hexadecimal digits of SHA-256 over the raw subject and the raw subject public key
// information: one root whatever its validity, serial number or signature.
std::string RootKey(const certs::Certificate& certificate);
// 64 uppercase hexadecimal digits of SHA-256 over the DER, without separators.
std::string Fingerprint(const certs::Certificate& certificate);

}  // namespace dravo::rootstores
