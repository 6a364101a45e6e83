#pragma once

// The use cases of cases: named sets of overrides of the workspace's root mocks, and the active
// one that the proxy answers through. The case files are the session mocks' case store's; every
// change ends by re-reading the cases into the session mocks, so the proxy answers with it at once.
// A change that is on disk while only that re-read failed comes back with its value and the
// re-read's failure.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/mocks/cases.h"
#include "domain/mocks/rule.h"
#include "l10n/error.h"
#include "platform/storage/vault/rule_bodies.h"

namespace dravo::app {

class SessionMocks;

// The open workspace's mocks, kept alive while the pointer is held; the no-workspace error
// without one.
using OpenMocks = std::function<l10n::Result<std::shared_ptr<SessionMocks>>()>;

// A selection of mocks holds at most this many identifiers.
inline constexpr int kMaxCaseSelection = 500;

// "core.cases.error.too-many-mocks": more than kMaxCaseSelection mocks selected.
extern const l10n::Error kTooManyMocks;

// A change's value, and its outcome: a failure before anything was stored leaves the value
// empty; a failure of the re-read alone comes with the stored value.
template <class T>
struct CaseChange {
  T value{};
  l10n::Result<void> outcome;
};

// Root-mock identifier → whether that mock is on in the root.
using RootEnabledMap = std::map<mocks::ID, bool>;

// The distinct root mocks of a selection of 1 to kMaxCaseSelection identifiers, in order of first
// appearance, after re-reading the mocks; an identifier of no root mock fails the whole.
l10n::Result<std::vector<mocks::Rule>> RootMocks(const base::Context& ctx, SessionMocks& mocks,
                                                 const std::vector<mocks::ID>& ids);

// The cases as re-read now.
l10n::Result<std::vector<mocks::Case>> Cases(const base::Context& ctx, const OpenMocks& open);
// A new case with a seed override of each selected mock; when one can't be saved the case goes
// again and the failures of the save, the removal and the re-read come joined.
CaseChange<mocks::Case> CreateCase(const base::Context& ctx, const OpenMocks& open,
                                   std::string_view name, const std::vector<mocks::ID>& ids);
// Seed overrides of the selected mocks the case doesn't override yet; existing ones stay as
// they are.
CaseChange<mocks::Case> AddCaseOverrides(const base::Context& ctx, const OpenMocks& open,
                                         const mocks::CaseID& id,
                                         const std::vector<mocks::ID>& ids);
CaseChange<mocks::Case> RenameCase(const base::Context& ctx, const OpenMocks& open,
                                   const mocks::CaseID& id, std::string_view name);
// A copy named "Copy of …" with a number when that name is taken.
CaseChange<mocks::Case> DuplicateCase(const base::Context& ctx, const OpenMocks& open,
                                      const mocks::CaseID& id);
// Deleting the active case also clears the active choice.
l10n::Result<void> DeleteCase(const base::Context& ctx, const OpenMocks& open,
                              const mocks::CaseID& id);

// The loaded active case; none when no loaded case has the active identifier.
l10n::Result<std::optional<mocks::Case>> ActiveCase(const OpenMocks& open);
// Only a case as last loaded can become active; empty clears.
l10n::Result<void> SetActiveCase(const OpenMocks& open, const mocks::CaseID& id);

// The overrides as stored now, in stored order.
l10n::Result<std::vector<mocks::Override>> CaseOverrides(const base::Context& ctx,
                                                         const OpenMocks& open,
                                                         const mocks::CaseID& id);
l10n::Result<mocks::Override> CaseOverride(const base::Context& ctx, const OpenMocks& open,
                                           const mocks::CaseID& id, const mocks::ID& mock_id);
// Writes an override of a root mock with its body change.
CaseChange<mocks::Override> SaveCaseOverride(const base::Context& ctx, const OpenMocks& open,
                                             const mocks::CaseID& id, const mocks::Override& item,
                                             const vault::BodyChange& change);
// The override switched, its body file kept.
CaseChange<mocks::Override> SetCaseOverrideEnabled(const base::Context& ctx, const OpenMocks& open,
                                                   const mocks::CaseID& id,
                                                   const mocks::ID& mock_id, bool enabled);
l10n::Result<void> DeleteCaseOverride(const base::Context& ctx, const OpenMocks& open,
                                      const mocks::CaseID& id, const mocks::ID& mock_id);
// Of the root mocks as re-read now.
l10n::Result<RootEnabledMap> RootEnabled(const base::Context& ctx, const OpenMocks& open);

}  // namespace dravo::app
