#pragma once

// A root source without downloads for the run tests, and the workspace record they run in.

#include <optional>

#include "app/certchecks/roots.h"
#include "domain/workspace/workspace.h"

namespace dravo::app {

inline workspace::Workspace TestRecord(std::string id, std::string name, std::string directory) {
  workspace::Workspace record;
  record.id = std::move(id);
  record.name = std::move(name);
  record.directory = std::move(directory);
  return record;
}

// Every Android version loads an empty store unless told otherwise.
class FakeRoots final : public RootSource {
 public:
  std::optional<l10n::Error> android_err;
  bool null_store = false;
  l10n::Result<RootStore> Android(const base::Context&,
                                  const rootstores::AndroidVersion& v) override {
    if (android_err) return std::unexpected(*android_err);
    if (null_store) return RootStore{};
    return std::make_shared<const rootstores::Store>(
        rootstores::NewStore(rootstores::kAndroid, v.name, v.api, "saved", {}));
  }
  l10n::Result<RootStore> IOS(const base::Context&, const rootstores::IOSVersion&,
                              const std::vector<certs::Certificate>&) override {
    return std::unexpected(l10n::Error::Plain("Source unavailable"));
  }
  l10n::Result<OpenRootsLoad> OpenRoots(const base::Context&) override {
    return std::unexpected(l10n::Error::Plain("Source unavailable"));
  }
};

}  // namespace dravo::app
