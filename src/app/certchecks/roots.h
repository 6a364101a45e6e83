#pragma once

// Where a certificate check run or a root-store refresh gets its root stores: saved copies in the
// stores folder, downloaded when missing (or always, for a refresh).

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "l10n/error.h"
#include "platform/certcheck/input.h"
#include "platform/certs/certificate.h"
#include "platform/rootstores/catalogue.h"
#include "platform/rootstores/fetcher.h"
#include "platform/rootstores/load.h"
#include "platform/rootstores/store.h"

namespace dravo::app {

using RootStore = std::shared_ptr<const rootstores::Store>;

struct OpenRootsLoad {
  std::vector<certs::Certificate> certs;
  rootstores::Fetched fetched;
};

class RootSource {
 public:
  virtual ~RootSource() = default;
  virtual l10n::Result<RootStore> Android(const base::Context& ctx,
                                          const rootstores::AndroidVersion& version) = 0;
  // The version's listed roots are looked up among the candidates.
  virtual l10n::Result<RootStore> IOS(const base::Context& ctx,
                                      const rootstores::IOSVersion& version,
                                      const std::vector<certs::Certificate>& candidates) = 0;
  virtual l10n::Result<OpenRootsLoad> OpenRoots(const base::Context& ctx) = 0;
};

// A new root source per call: refresh false for a run, true for a refresh.
using RootFactory = std::function<std::unique_ptr<RootSource>(bool refresh)>;

// Every call builds a new downloader with clients of its own; only the saved copies in `dir`
// are shared. `ca_file` (tests) replaces the system store for the downloads.
RootFactory FetchedRootsFactory(std::filesystem::path dir, std::string user_agent,
                                std::string ca_file = {});

class FetchedRoots final : public RootSource {
 public:
  explicit FetchedRoots(rootstores::Fetcher fetcher) : fetcher_(std::move(fetcher)) {}
  l10n::Result<RootStore> Android(const base::Context& ctx,
                                  const rootstores::AndroidVersion& version) override;
  l10n::Result<RootStore> IOS(const base::Context& ctx, const rootstores::IOSVersion& version,
                              const std::vector<certs::Certificate>& candidates) override;
  l10n::Result<OpenRootsLoad> OpenRoots(const base::Context& ctx) override;

 private:
  rootstores::Fetcher fetcher_;
};

extern const l10n::Error kStoreNotLoaded;
extern const l10n::Error kNoStores;

// The first error, else the first store, else kStoreNotLoaded.
l10n::Result<RootStore> Single(const rootstores::Loaded& loaded);

// kNoStores, with the one reason of all failures, or one entry per distinct reason.
l10n::Error NoStores(const std::vector<certcheck::StoreFailure>& failures);

}  // namespace dravo::app
