#pragma once

// The store of the workspace's proxy mocks: one rule file per mock in the folder "mocks", named by
// the slug of the mock's name (orders.mock.json), its body file beside it. Files it can't use are
// reported as problems and never fail a listing; hand-copied files get identifiers of their own.
// In a workspace that isn't trusted nothing is rewritten on reading: copies keep their identifier
// in the file and older inline bodies are served from a private copy until the user saves.

#include <filesystem>
#include <mutex>
#include <vector>

#include "base/context.h"
#include "domain/mocks/problem.h"
#include "domain/mocks/rule.h"
#include "l10n/error.h"
#include "platform/storage/vault/identity.h"
#include "platform/storage/vault/problems.h"
#include "platform/storage/vault/rule_files.h"

namespace dravo::vault {

inline constexpr std::string_view kMockSuffix = ".mock.json";

class Mocks : public CopyRepair, public StatusLift {
 public:
  struct Listing {
    std::vector<mocks::Rule> rules;        // servable, by lower-cased name
    std::vector<mocks::Problem> problems;  // by path; never blocking
  };

  explicit Mocks(std::filesystem::path root);

  const std::filesystem::path& Root() const { return root_; }
  // Creates the folder when it is missing.
  l10n::Result<Listing> ListWithProblems(const base::Context& ctx);
  l10n::Result<std::vector<mocks::Rule>> List(const base::Context& ctx);
  // Read fresh from its file.
  l10n::Result<mocks::Rule> Get(const base::Context& ctx, const mocks::ID& id);
  // Creates or rewrites the mock's file and body file; a name with another slug moves the file.
  l10n::Result<mocks::Rule> Save(const base::Context& ctx, const mocks::Rule& rule,
                                 const BodyChange& change = {});
  // Deletes the file and its body file unless another mock shares it.
  l10n::Result<void> Delete(const base::Context& ctx, const mocks::ID& id);

 private:
  struct Found {
    mocks::Rule rule;
    std::filesystem::path path;
  };
  l10n::Result<std::vector<Found>> Scan(std::vector<Problem>* problems);
  l10n::Result<std::filesystem::path> Locate(const mocks::ID& id);
  InlineBodies Inline() { return {.rewrite = IsTrusted(), .stage = &stage_}; }

  std::filesystem::path root_;
  std::mutex mu_;
  Ledger index_;
  BodyStage stage_;
};

}  // namespace dravo::vault
