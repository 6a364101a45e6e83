#pragma once

// What one certificate-check run hands the report builder: the probes of the set's hosts, the
// root stores of the chosen platform versions and the open list of trusted roots.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "domain/certcheck/host.h"
#include "domain/certcheck/set.h"
#include "domain/certcheck/verdict.h"
#include "domain/traffic/term.h"
#include "platform/certs/certificate.h"
#include "platform/rootstores/store.h"

namespace dravo::certcheck {

// "iOS" for "ios", "Android" otherwise.
std::string Title(const Platform& platform);

struct Probe {
  Host host;               // as stored in the set; port 0 reads as 443
  bool nx_domain = false;  // the name does not exist
  std::string err;         // localised; empty on success and for a name that does not exist
  std::string hint;        // the technical detail of err
  std::string tls_version;
  std::vector<certs::Certificate> certs;  // as sent, the leaf first
};

// The root store of one platform version. The roots, their source and fetch time are the
// loader's store, shared and never changed; a store that did not load has no roots and an error.
struct Store {
  std::shared_ptr<const rootstores::Store> roots;  // never null
  std::string refresh_err;  // localised: a failed refresh whose saved copy is in use
  std::string err;          // localised: why the store is not loaded

  Platform platform() const;
  bool Loaded() const { return err.empty(); }
};

// A store of the given version without roots, for a version that failed to load.
Store UnloadedStore(const Platform& platform, std::string_view name, int api, std::string err);

struct OpenRoots {
  std::vector<certs::Certificate> certs;
  std::string source;
  base::Time fetched_at;
  std::string refresh_err;
};

struct StoreFailure {
  std::string label;  // the failed source, "Android 14" or the open list's title
  std::string err;    // localised
};

struct Input {
  std::string title;
  std::string description;
  int expiry_warn_days = 0;
  base::Time now;  // every validity test of the report uses it
  // The time zone the report shows `now` in, an IANA name; empty, or a zone the system does not
  // know, is UTC.
  std::string zone;
  std::vector<Probe> probes;
  std::vector<Store> android;  // oldest first
  std::vector<Store> ios;      // oldest first
  OpenRoots open_roots;
  std::vector<StoreFailure> failures;
};

// Trimmed texts, the default title in the current language, a warning period of at least 1 day
// (kDefaultExpiryWarnDays otherwise).
Input Normalize(Input input);

}  // namespace dravo::certcheck
