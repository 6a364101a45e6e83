/*
 * Supplies root stores through a downloader and words the error for the case that none could be
 * loaded. The factory keeps the settings and builds a source around a new fetcher on each call.
 * The Android and iOS methods ask the loaders for a single version, and Single reduces the list
 * they return to one store or one error.
 */
#include "app/certchecks/roots.h"

#include <algorithm>

#include "app/certchecks/failure_texts.h"
#include "platform/certcheck/report.h"
#include "platform/rootstores/load.h"

namespace dravo::app {

const l10n::Error kStoreNotLoaded = l10n::Error::Sentinel("core.certchecks.error.store-not-loaded");
const l10n::Error kNoStores = l10n::Error::Sentinel("core.certchecks.error.no-stores");

RootFactory FetchedRootsFactory(std::filesystem::path dir, std::string user_agent,
                                std::string ca_file) {
  // The lambda owns its settings and is not mutable, so a call copies them and the factory can be
  // called again.
  return [dir = std::move(dir), user_agent = std::move(user_agent),
          ca_file = std::move(ca_file)](bool refresh) -> std::unique_ptr<RootSource> {
    rootstores::Fetcher fetcher(dir, refresh, user_agent);
    if (!ca_file.empty()) fetcher.TrustOnlyForTests(ca_file);
    return std::make_unique<FetchedRoots>(std::move(fetcher));
  };
}

l10n::Result<RootStore> Single(const rootstores::Loaded& loaded) {
  // Failures are looked at first, so an error wins over a store that came with it.
  if (!loaded.failures.empty()) return std::unexpected(loaded.failures.front().err);
  if (!loaded.stores.empty()) return loaded.stores.front();
  return std::unexpected(kStoreNotLoaded);
}

l10n::Result<RootStore> FetchedRoots::Android(const base::Context& ctx,
                                              const rootstores::AndroidVersion& version) {
  return Single(rootstores::LoadAndroid(ctx, fetcher_, {version}));
}

l10n::Result<RootStore> FetchedRoots::IOS(const base::Context& ctx,
                                          const rootstores::IOSVersion& version,
                                          const std::vector<certs::Certificate>& candidates) {
  return Single(rootstores::LoadIOS(ctx, fetcher_, {version}, candidates));
}

l10n::Result<OpenRootsLoad> FetchedRoots::OpenRoots(const base::Context& ctx) {
  auto loaded = rootstores::LoadOpenRoots(ctx, fetcher_);
  if (!loaded) return std::unexpected(loaded.error());
  return OpenRootsLoad{.certs = std::move(loaded->value), .fetched = std::move(loaded->fetched)};
}

// Two failures with the same reason "No network" give that reason once, as "no network", since it
// continues the sentence of kNoStores. Different reasons become grouped entries, joined as "a; b".
l10n::Error NoStores(const std::vector<certcheck::StoreFailure>& failures) {
  if (failures.empty()) return kNoStores;
  const bool same = std::all_of(failures.begin(), failures.end(), [&](const auto& failure) {
    return failure.err == failures.front().err;
  });
  if (same) return l10n::Error::Annotated(kNoStores, LowerFirst(failures.front().err));
  std::string joined;
  for (const std::string& entry : certcheck::GroupFailures(failures)) {
    if (!joined.empty()) joined += "; ";
    joined += entry;
  }
  return l10n::Error::Annotated(kNoStores, joined);
}

}  // namespace dravo::app
