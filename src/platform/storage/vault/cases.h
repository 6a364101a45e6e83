#pragma once

// The store of the workspace's cases: one folder per case under "cases", named by the slug of the
// case name, holding case.json ({"id", "name"}) and one override file per overridden mock
// (<slug of the mock id>.override.json) with its body file beside it. Every operation reads the
// folders afresh; files it can't use become problems, and the problems of an enabled override
// block the case.

#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/mocks/cases.h"
#include "domain/mocks/problem.h"
#include "l10n/error.h"
#include "platform/storage/vault/identity.h"
#include "platform/storage/vault/rule_bodies.h"

namespace dravo::vault {

class Cases : public CopyRepair {
 public:
  struct Listing {
    std::vector<mocks::Case> cases;  // by lower-cased name, overrides by mock id
    std::vector<mocks::Problem> problems;
  };

  explicit Cases(std::filesystem::path root);

  const std::filesystem::path& Root() const { return root_; }
  l10n::Result<Listing> ListWithProblems(const base::Context& ctx);
  l10n::Result<std::vector<mocks::Case>> List(const base::Context& ctx);
  l10n::Result<mocks::Case> Get(const base::Context& ctx, const mocks::CaseID& id);
  l10n::Result<mocks::Case> Create(const base::Context& ctx, std::string_view name);
  // Renames the folder with the name's slug; a failure to rewrite case.json renames it back.
  l10n::Result<mocks::Case> Rename(const base::Context& ctx, const mocks::CaseID& id,
                                   std::string_view name);
  // A new case with copies of the source's usable overrides and their bodies; nothing is left
  // behind on failure.
  l10n::Result<mocks::Case> Copy(const base::Context& ctx, const mocks::CaseID& id,
                                 std::string_view name);
  l10n::Result<void> Delete(const base::Context& ctx, const mocks::CaseID& id);
  // Writes one override file and its body file; a failed write leaves the previous ones.
  l10n::Result<mocks::Override> SaveOverride(const base::Context& ctx, const mocks::CaseID& id,
                                             const mocks::Override& item,
                                             const BodyChange& change = {});
  l10n::Result<void> DeleteOverride(const base::Context& ctx, const mocks::CaseID& id,
                                    const mocks::ID& mock_id);
  // Removes the overrides of a deleted mock from every case folder.
  l10n::Result<void> DropOverrides(const base::Context& ctx, const mocks::ID& mock_id);

 private:
  struct FoundCase {
    mocks::Case item;
    std::filesystem::path directory;
    std::optional<l10n::Error> failure;
  };
  l10n::Result<std::vector<FoundCase>> ScanFound();
  l10n::Result<Listing> Scan();
  l10n::Result<std::filesystem::path> Locate(const mocks::CaseID& id);
  l10n::Result<void> EnsureNameFree(std::string_view name, const mocks::CaseID& except);
  l10n::Result<std::filesystem::path> FreeDirectory(std::string_view name,
                                                    const std::filesystem::path& current);

  std::filesystem::path root_;
  std::mutex mu_;
  Ledger index_;
};

}  // namespace dravo::vault
