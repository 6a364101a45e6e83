#pragma once

// The depth-first search for certification paths from a leaf to a store's anchors.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/time.h"
#include "platform/certcheck/verify.h"

typedef struct x509_st X509;

namespace dravo::certcheck {

struct PathSearch {
  std::vector<Chain> paths;        // leaf to anchor, in the order found
  bool capped = false;             // kMaxSignatureChecks was reached
  std::string insecure_algorithm;  // of the first path's first MD5 or SHA-1 link, when allowed
};

// Every path in which each link's signature verifies and each issuer passes its tests at `at`.
// `allow_insecure` admits links signed with MD5 or SHA-1.
PathSearch FindPaths(const certs::Certificate& leaf, const Chain& intermediates,
                     const LoadedStore& store, base::Time at, bool allow_insecure,
                     SignatureCache* cache = nullptr);

}  // namespace dravo::certcheck
