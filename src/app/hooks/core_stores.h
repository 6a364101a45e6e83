#pragma once

// The workspace file stores of collections, environments, uptime monitors and certificate sets.
// They come later; until then there is nothing to repair.

#include <filesystem>
#include <memory>

#include "platform/storage/vault/identity.h"

namespace dravo::app {

class CoreStores {
 public:
  virtual ~CoreStores() = default;
  // Gives each store the trust test and the report of failed identifier writes.
  virtual void RepairCopies(vault::CopyRepair::Trusted trusted,
                            vault::CopyRepair::Report report) = 0;
};

}  // namespace dravo::app
