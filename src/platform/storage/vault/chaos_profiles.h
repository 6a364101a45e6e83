#pragma once

// The store of the workspace's chaos profiles: one JSON file per profile in the folder "chaos",
// named by the slug of the profile's name. Every rule is kept as the JSON text found in the
// file: a rule that can't be read is reported, left out of the profile and written back
// unchanged, in its place, by every later write. Rules of older versions (no id, the delay at
// the rule's top level, blocks missing) are still read; a rule without an id gets one derived
// from the profile's id and its position, which the next write stores.

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/chaos/profile.h"
#include "l10n/error.h"
#include "platform/storage/vault/identity.h"
#include "platform/storage/vault/problems.h"

namespace dravo::vault {

class ChaosProfiles : public CopyRepair {
 public:
  struct Listing {
    std::vector<chaos::Profile> profiles;  // by lower-cased name
    std::vector<Problem> problems;         // by path
  };

  explicit ChaosProfiles(std::filesystem::path root);

  const std::filesystem::path& Root() const { return root_; }
  // A missing folder lists nothing.
  l10n::Result<Listing> ListWithProblems(const base::Context& ctx);
  l10n::Result<std::vector<chaos::Profile>> List(const base::Context& ctx);
  // Read fresh from its file, with its usable rules.
  l10n::Result<chaos::Profile> Get(const base::Context& ctx, const chaos::ProfileID& id);
  l10n::Result<chaos::Profile> Create(const base::Context& ctx, std::string_view name);
  // Moves the file to the new name's slug when that changes.
  l10n::Result<chaos::Profile> Rename(const base::Context& ctx, const chaos::ProfileID& id,
                                      std::string_view name);
  // A new file under a new id holding every rule text of the source, usable or not.
  l10n::Result<chaos::Profile> Copy(const base::Context& ctx, const chaos::ProfileID& id,
                                    std::string_view name);
  l10n::Result<void> Delete(const base::Context& ctx, const chaos::ProfileID& id);
  // Replaces the rule of the same id in place, or appends it (a new id when it has none).
  l10n::Result<chaos::Rule> SaveRule(const base::Context& ctx, const chaos::ProfileID& id,
                                     const chaos::Rule& rule);
  l10n::Result<void> DeleteRule(const base::Context& ctx, const chaos::ProfileID& id,
                                const chaos::RuleID& rule_id);
  // Moves the rule among the usable rules to the target clamped into the list; rules that can't
  // be read keep their places.
  l10n::Result<chaos::Profile> MoveRule(const base::Context& ctx, const chaos::ProfileID& id,
                                        const chaos::RuleID& rule_id, std::int64_t target);

  struct File;

 private:
  l10n::Result<std::vector<File>> Scan(std::vector<Problem>* problems);
  l10n::Result<std::filesystem::path> Locate(const chaos::ProfileID& id);
  l10n::Result<File> Open(const chaos::ProfileID& id);
  l10n::Result<void> EnsureNameFree(std::string_view name, const chaos::ProfileID& except);
  l10n::Result<void> Write(File& file, const std::filesystem::path& path);

  std::filesystem::path root_;
  std::mutex mu_;
  Ledger index_;
};

}  // namespace dravo::vault
