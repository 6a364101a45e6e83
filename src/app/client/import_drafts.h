#pragma once

// Import plans waiting for the user's review, each for 30 minutes and for the one opening of the
// workspace it was planned in. A draft taken for saving is out of the store until it is put
// back, so it is saved at most once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "app/client/client_imports.h"
#include "base/time.h"

namespace dravo::app {

struct StoredImport {
  ImportPlan plan;
  std::uint64_t opening = 0;  // ClientWorkspace::Opening of the workspace it was planned in
  base::Time expires;
  // The environment an earlier, failed save created, which a retry merges into.
  std::string created_environment;
};

class ImportDrafts {
 public:
  static constexpr std::chrono::seconds kLifetime{1800};

  explicit ImportDrafts(std::function<base::Time()> now) : now_(std::move(now)) {}

  // Sweeps the expired drafts, then keeps the plan under its identifier.
  void Put(ImportPlan plan, std::uint64_t opening);
  // Removes the draft; gives it only while it lives and for the same opening.
  std::optional<StoredImport> Take(const std::string& id, std::uint64_t opening);
  // Puts a taken draft back with its old expiry.
  void Restore(StoredImport draft);

 private:
  std::function<base::Time()> now_;
  std::mutex mu_;
  std::map<std::string, StoredImport> items_;
};

}  // namespace dravo::app
