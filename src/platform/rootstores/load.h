#pragma once

// Loading the root stores of many versions at once, at most four downloads at a time.

#include <functional>
#include <memory>
#include <vector>

#include "base/context.h"
#include "l10n/error.h"
#include "platform/certs/certificate.h"
#include "platform/rootstores/catalogue.h"
#include "platform/rootstores/fetcher.h"
#include "platform/rootstores/store.h"

namespace dravo::rootstores {

inline constexpr int kParallelLoads = 4;

// The stores that loaded and the versions that failed, each in catalogue order.
struct Loaded {
  std::vector<std::shared_ptr<const Store>> stores;
  std::vector<StoreError> failures;
};

Loaded LoadAndroid(const base::Context& ctx, const Fetcher& fetcher,
                   const std::vector<AndroidVersion>& versions);

// The roots of each version are the candidates whose fingerprint its page lists; the others
// listed count as unmatched.
Loaded LoadIOS(const base::Context& ctx, const Fetcher& fetcher,
               const std::vector<IOSVersion>& versions,
               const std::vector<certs::Certificate>& candidates);

l10n::Result<Parsed<std::vector<certs::Certificate>>> LoadOpenRoots(const base::Context& ctx,
                                                                    const Fetcher& fetcher);

// Runs work(i) for i from 0 to count - 1, each on a thread of its own, at most four at a time,
// started in order. When the context ends while waiting for a free place, the running ones are
// awaited and the rest run one after another on the calling thread (the work notices the ended
// context itself).
void EachLimited(const base::Context& ctx, int count, const std::function<void(int)>& work);

}  // namespace dravo::rootstores
