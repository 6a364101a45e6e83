#pragma once

// The workspace file stores that a storage core owns beside its database: so far the
// certificate sets; collections, environments and uptime monitors join them later.

#include <filesystem>
#include <memory>

#include "platform/storage/vault/identity.h"

namespace dravo::vault {
class CertSets;
}  // namespace dravo::vault

namespace dravo::app {

class CoreStores {
 public:
  virtual ~CoreStores() = default;
  // Gives each store the trust test and the report of failed identifier writes.
  virtual void RepairCopies(vault::CopyRepair::Trusted trusted,
                            vault::CopyRepair::Report report) = 0;
  // The certificate set files of the workspace.
  virtual vault::CertSets& CertSets() = 0;
};

// The stores rooted under the workspace folder; making them touches no file.
std::unique_ptr<CoreStores> NewCoreStores(const std::filesystem::path& directory);

}  // namespace dravo::app
