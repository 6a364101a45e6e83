#pragma once

// Leaf certificates for the hosts that clients open through the proxy, signed by the local root.
// One leaf key serves every leaf of an issuer; leaves are cached per set of names.

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/error.h"
#include "platform/certs/authority.h"
#include "platform/certs/certificate.h"

namespace dravo::certs {

// What a TLS server presents: the chain as DER (leaf, then root) and the leaf's key.
struct TlsCertificate {
  std::vector<std::string> chain;
  std::shared_ptr<EVP_PKEY> private_key;
  Certificate leaf;
};

class Issuer {
 public:
  // Makes the leaf key; the issuer lives as long as the process.
  static l10n::Result<std::shared_ptr<Issuer>> New(Authority authority, Clock clock = {});

  Issuer(const Issuer&) = delete;
  Issuer& operator=(const Issuer&) = delete;

  l10n::Result<std::shared_ptr<const TlsCertificate>> For(std::string_view name);
  // Names are normalised (blanks, case, a port and brackets dropped) and repeats removed; IP
  // literals become IP addresses of the leaf, other names DNS names. Safe from many threads.
  l10n::Result<std::shared_ptr<const TlsCertificate>> ForNames(
      const std::vector<std::string>& names);
  void Reset();

 private:
  Issuer(Authority authority, std::shared_ptr<EVP_PKEY> leaf_key, Clock clock);
  l10n::Result<std::shared_ptr<const TlsCertificate>> Issue(const std::vector<std::string>& names);
  void Remember(const std::string& key, std::shared_ptr<const TlsCertificate> certificate);
  base::Time Now() const;

  Authority authority_;
  std::shared_ptr<EVP_PKEY> leaf_key_;
  Clock clock_;
  std::shared_mutex mu_;
  std::map<std::string, std::shared_ptr<const TlsCertificate>> cache_;
};

// The host of a requested name: trimmed, lower case, without port and square brackets.
std::string NormalizeHost(std::string_view name);

}  // namespace dravo::certs
