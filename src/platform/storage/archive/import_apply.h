#pragma once

// Carrying out an import the user reviewed. Under the writers' locks of the four stores the
// archive is planned again and refused when the plan is not the one the user saw; each item and
// the user's choice become one write, the writes are done one by one and recorded, and any
// failure puts back every file already written. Environments keep the workspace's secret values
// that the archive left out.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "domain/archive/records.h"
#include "l10n/error.h"
#include "platform/storage/archive/import_plan.h"

namespace dravo::archive {

inline constexpr std::string_view kChoiceSkip = "skip";
inline constexpr std::string_view kChoiceReplace = "replace";
inline constexpr std::string_view kChoiceCopy = "copy";

inline constexpr std::string_view kOutcomeAdded = "added";
inline constexpr std::string_view kOutcomeUpdated = "updated";
inline constexpr std::string_view kOutcomeReplaced = "replaced";
inline constexpr std::string_view kOutcomeCopied = "copied";
inline constexpr std::string_view kOutcomeSkipped = "skipped";
inline constexpr std::string_view kOutcomeUnchanged = "unchanged";

struct ImportChoices {
  ImportOptions options;
  std::string revision;                      // of the plan the user confirmed
  std::string conflicts;                     // for every conflict without a choice of its own
  std::map<std::string, std::string> files;  // by archive path
};

struct Imported {
  std::string path;    // in the archive
  std::string target;  // workspace-relative as written
  std::string kind;
  std::string id;
  std::string name;
  std::string outcome;
  friend bool operator==(const Imported&, const Imported&) = default;
};

struct ImportResult {
  std::vector<Imported> files;  // one per plan item, in plan order
  int added = 0;
  int updated = 0;
  int replaced = 0;
  int copied = 0;
  int skipped = 0;
  int unchanged = 0;
  // Imported environments with secret variables still empty, by name.
  std::vector<Secret> secrets;
};

l10n::Result<ImportResult> Apply(const Importer& importer, const base::Context& ctx, base::Time now,
                                 const Archive& archive, const ImportChoices& choices);

// Remembers who made the current content of the files of that kind and those identifiers; a
// blank editor or no identifiers records nothing.
l10n::Result<void> RecordEditor(const Importer& importer, std::string_view kind,
                                const std::vector<std::string>& ids, std::string_view editor,
                                base::Time now);

}  // namespace dravo::archive
