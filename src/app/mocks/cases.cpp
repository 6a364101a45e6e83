#include "app/mocks/cases.h"

#include <algorithm>
#include <set>

#include "app/mocks/mock_scenarios.h"
#include "app/mocks/session_mocks.h"
#include "app/shared/errors.h"
#include "domain/mocks/errors.h"
#include "platform/storage/vault/cases.h"

namespace dravo::app {

const l10n::Error kTooManyMocks =
    l10n::Error::Sentinel("core.cases.error.too-many-mocks", {{"count", kMaxCaseSelection}});

namespace {

// The open session's mocks and the case store they read; the mocks are held for the call.
struct Open {
  std::shared_ptr<SessionMocks> mocks;
  vault::Cases* store = nullptr;
};

l10n::Result<Open> OpenCases(const OpenMocks& open) {
  if (!open) return std::unexpected(kNoWorkspace);
  auto mocks = open();
  if (!mocks) return std::unexpected(mocks.error());
  if (!*mocks) return std::unexpected(kNoWorkspace);
  vault::Cases* store = (*mocks)->CaseStore();
  // A session whose mocks are not loaded has no cases to edit.
  if (store == nullptr) return std::unexpected(kNoWorkspace);
  return Open{std::move(*mocks), store};
}

l10n::Result<void> Outcome(std::vector<l10n::Error> errors) {
  if (auto joined = l10n::JoinAll(std::move(errors))) return std::unexpected(*joined);
  return {};
}

// The stored value with the outcome of re-reading the cases after the change.
template <class T>
CaseChange<T> Reread(const base::Context& ctx, const Open& open, T value) {
  return {std::move(value), open.mocks->ReloadCases(ctx)};
}

template <class T>
CaseChange<T> Failed(l10n::Error error) {
  return {T{}, std::unexpected(std::move(error))};
}

// A failure after something was written: the cases are re-read all the same, and the re-read's
// own failure follows the given ones.
l10n::Result<void> FailedAfterWrite(const base::Context& ctx, const Open& open,
                                    std::vector<l10n::Error> errors) {
  if (auto reloaded = open.mocks->ReloadCases(ctx); !reloaded) errors.push_back(reloaded.error());
  return Outcome(std::move(errors));
}

// The case's own copy of the mock's response: the body file is copied into the case folder, so
// later edits of the mock's body leave the case alone.
std::pair<mocks::Override, vault::BodyChange> SeedOverride(const mocks::Rule& rule) {
  mocks::Override item = mocks::OverrideOf(rule);
  item.body_file.clear();
  vault::BodyChange change;
  change.mode = vault::BodyRemove;
  if (!rule.response.body_file.empty()) change = vault::CopyBody(rule.response.body_file);
  return {std::move(item), std::move(change)};
}

// The case's first override of the mock as stored now.
l10n::Result<mocks::Override> StoredOverride(const base::Context& ctx, const Open& open,
                                             const mocks::CaseID& id, const mocks::ID& mock_id) {
  auto stored = open.store->Get(ctx, id);
  if (!stored) return std::unexpected(stored.error());
  if (auto found = stored->Override(mock_id)) return std::move(*found);
  return std::unexpected(mocks::kOverrideNotFound);
}

}  // namespace

l10n::Result<std::vector<mocks::Rule>> RootMocks(const base::Context& ctx, SessionMocks& mocks,
                                                 const std::vector<mocks::ID>& ids) {
  if (ids.empty()) return std::unexpected(kEmptySelection);
  if (ids.size() > static_cast<std::size_t>(kMaxCaseSelection)) {
    return std::unexpected(kTooManyMocks);
  }
  if (auto reloaded = mocks.ReloadMocks(ctx); !reloaded) {
    return std::unexpected(reloaded.error());
  }
  const std::vector<mocks::Rule> rules = mocks.MockRules();
  std::vector<mocks::Rule> out;
  std::set<mocks::ID> seen;
  for (const auto& id : ids) {
    if (!seen.insert(id).second) continue;
    auto found = std::find_if(rules.begin(), rules.end(),
                              [&id](const mocks::Rule& r) { return r.id == id; });
    if (found == rules.end()) return std::unexpected(mocks::kOverrideOutsideRoot);
    out.push_back(*found);
  }
  return out;
}

l10n::Result<std::vector<mocks::Case>> Cases(const base::Context& ctx,
                                             const OpenMocks& open_mocks) {
  auto open = OpenCases(open_mocks);
  if (!open) return std::unexpected(open.error());
  if (auto reloaded = open->mocks->ReloadCases(ctx); !reloaded) {
    return std::unexpected(reloaded.error());
  }
  return open->mocks->CaseList();
}

CaseChange<mocks::Case> CreateCase(const base::Context& ctx, const OpenMocks& open_mocks,
                                   std::string_view name, const std::vector<mocks::ID>& ids) {
  auto open = OpenCases(open_mocks);
  if (!open) return Failed<mocks::Case>(open.error());
  auto roots = RootMocks(ctx, *open->mocks, ids);
  if (!roots) return Failed<mocks::Case>(roots.error());
  auto created = open->store->Create(ctx, name);
  if (!created) return Failed<mocks::Case>(created.error());
  for (const auto& root : *roots) {
    auto [item, change] = SeedOverride(root);
    auto saved = open->store->SaveOverride(ctx, created->id, item, change);
    if (saved) continue;
    // Nothing of a half-seeded case stays behind.
    std::vector<l10n::Error> errors{saved.error()};
    if (auto deleted = open->store->Delete(ctx, created->id); !deleted) {
      errors.push_back(deleted.error());
    }
    return {mocks::Case{}, FailedAfterWrite(ctx, *open, std::move(errors))};
  }
  auto stored = open->store->Get(ctx, created->id);
  if (!stored) return {mocks::Case{}, FailedAfterWrite(ctx, *open, {stored.error()})};
  return Reread(ctx, *open, std::move(*stored));
}

CaseChange<mocks::Case> AddCaseOverrides(const base::Context& ctx, const OpenMocks& open_mocks,
                                         const mocks::CaseID& id,
                                         const std::vector<mocks::ID>& ids) {
  auto open = OpenCases(open_mocks);
  if (!open) return Failed<mocks::Case>(open.error());
  auto roots = RootMocks(ctx, *open->mocks, ids);
  if (!roots) return Failed<mocks::Case>(roots.error());
  auto current = open->store->Get(ctx, id);
  if (!current) return Failed<mocks::Case>(current.error());
  bool wrote = false;
  for (const auto& root : *roots) {
    if (current->Override(root.id)) continue;
    auto [item, change] = SeedOverride(root);
    // Overrides saved before a failure stay.
    if (auto saved = open->store->SaveOverride(ctx, id, item, change); !saved) {
      return {mocks::Case{}, FailedAfterWrite(ctx, *open, {saved.error()})};
    }
    wrote = true;
  }
  if (!wrote) return Reread(ctx, *open, std::move(*current));
  auto stored = open->store->Get(ctx, id);
  if (!stored) return {mocks::Case{}, FailedAfterWrite(ctx, *open, {stored.error()})};
  return Reread(ctx, *open, std::move(*stored));
}

CaseChange<mocks::Case> RenameCase(const base::Context& ctx, const OpenMocks& open_mocks,
                                   const mocks::CaseID& id, std::string_view name) {
  auto open = OpenCases(open_mocks);
  if (!open) return Failed<mocks::Case>(open.error());
  auto renamed = open->store->Rename(ctx, id, name);
  if (!renamed) return Failed<mocks::Case>(renamed.error());
  return Reread(ctx, *open, std::move(*renamed));
}

CaseChange<mocks::Case> DuplicateCase(const base::Context& ctx, const OpenMocks& open_mocks,
                                      const mocks::CaseID& id) {
  auto open = OpenCases(open_mocks);
  if (!open) return Failed<mocks::Case>(open.error());
  auto source = open->store->Get(ctx, id);
  if (!source) return Failed<mocks::Case>(source.error());
  auto listing = open->store->ListWithProblems(ctx);
  if (!listing) return Failed<mocks::Case>(listing.error());
  auto copy =
      open->store->Copy(ctx, id, mocks::CaseCopyName(listing->cases, source->Normalize().name));
  if (!copy) return Failed<mocks::Case>(copy.error());
  return Reread(ctx, *open, std::move(*copy));
}

l10n::Result<void> DeleteCase(const base::Context& ctx, const OpenMocks& open_mocks,
                              const mocks::CaseID& id) {
  auto open = OpenCases(open_mocks);
  if (!open) return std::unexpected(open.error());
  // The active choice as it was before the case went.
  const bool active = open->mocks->ActiveCaseID() == id;
  if (auto deleted = open->store->Delete(ctx, id); !deleted) return deleted;
  std::vector<l10n::Error> errors;
  if (auto reloaded = open->mocks->ReloadCases(ctx); !reloaded) {
    errors.push_back(reloaded.error());
  }
  if (active) {
    if (auto cleared = open->mocks->SetActiveCase({}); !cleared) errors.push_back(cleared.error());
  }
  return Outcome(std::move(errors));
}

l10n::Result<std::optional<mocks::Case>> ActiveCase(const OpenMocks& open_mocks) {
  auto open = OpenCases(open_mocks);
  if (!open) return std::unexpected(open.error());
  return open->mocks->ActiveCase();
}

l10n::Result<void> SetActiveCase(const OpenMocks& open_mocks, const mocks::CaseID& id) {
  auto open = OpenCases(open_mocks);
  if (!open) return std::unexpected(open.error());
  return open->mocks->SetActiveCase(id);
}

l10n::Result<std::vector<mocks::Override>> CaseOverrides(const base::Context& ctx,
                                                         const OpenMocks& open_mocks,
                                                         const mocks::CaseID& id) {
  auto open = OpenCases(open_mocks);
  if (!open) return std::unexpected(open.error());
  auto stored = open->store->Get(ctx, id);
  if (!stored) return std::unexpected(stored.error());
  return std::move(stored->overrides);
}

l10n::Result<mocks::Override> CaseOverride(const base::Context& ctx, const OpenMocks& open_mocks,
                                           const mocks::CaseID& id, const mocks::ID& mock_id) {
  auto open = OpenCases(open_mocks);
  if (!open) return std::unexpected(open.error());
  return StoredOverride(ctx, *open, id, mock_id);
}

CaseChange<mocks::Override> SaveCaseOverride(const base::Context& ctx, const OpenMocks& open_mocks,
                                             const mocks::CaseID& id, const mocks::Override& item,
                                             const vault::BodyChange& change) {
  auto open = OpenCases(open_mocks);
  if (!open) return Failed<mocks::Override>(open.error());
  // A case overrides only root mocks: an unknown or blank identifier is refused here.
  if (item.mock_id.empty()) return Failed<mocks::Override>(mocks::kOverrideOutsideRoot);
  if (auto root = RootMocks(ctx, *open->mocks, {item.mock_id}); !root) {
    return Failed<mocks::Override>(root.error());
  }
  auto saved = open->store->SaveOverride(ctx, id, item, change);
  if (!saved) return Failed<mocks::Override>(saved.error());
  return Reread(ctx, *open, std::move(*saved));
}

CaseChange<mocks::Override> SetCaseOverrideEnabled(const base::Context& ctx,
                                                   const OpenMocks& open_mocks,
                                                   const mocks::CaseID& id,
                                                   const mocks::ID& mock_id, bool enabled) {
  auto open = OpenCases(open_mocks);
  if (!open) return Failed<mocks::Override>(open.error());
  auto current = StoredOverride(ctx, *open, id, mock_id);
  if (!current) return Failed<mocks::Override>(current.error());
  current->enabled = enabled;
  auto saved = open->store->SaveOverride(ctx, id, *current, vault::BodyChange{});
  if (!saved) return Failed<mocks::Override>(saved.error());
  return Reread(ctx, *open, std::move(*saved));
}

l10n::Result<void> DeleteCaseOverride(const base::Context& ctx, const OpenMocks& open_mocks,
                                      const mocks::CaseID& id, const mocks::ID& mock_id) {
  auto open = OpenCases(open_mocks);
  if (!open) return std::unexpected(open.error());
  if (auto deleted = open->store->DeleteOverride(ctx, id, mock_id); !deleted) return deleted;
  return open->mocks->ReloadCases(ctx);
}

l10n::Result<RootEnabledMap> RootEnabled(const base::Context& ctx, const OpenMocks& open_mocks) {
  auto open = OpenCases(open_mocks);
  if (!open) return std::unexpected(open.error());
  if (auto reloaded = open->mocks->ReloadMocks(ctx); !reloaded) {
    return std::unexpected(reloaded.error());
  }
  RootEnabledMap out;
  // The first of two mocks with one identifier is the one that answers.
  for (const auto& rule : open->mocks->MockRules()) out.emplace(rule.id, rule.enabled);
  return out;
}

}  // namespace dravo::app
