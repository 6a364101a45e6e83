/*
 * Defines the errors of the notes domain and the rules for names: what a note or folder may be
 * called, and how a file name and a note's name relate.
 */
#include "domain/notes/notes.h"

#include <cstdint>

#include "base/strings.h"
#include "base/utf8.h"

namespace dravo::notes {

using l10n::Error;

const Error kNameEmpty = Error::Sentinel("domain.notes.error.name-empty");
const Error kNameLong =
    Error::Sentinel("domain.notes.error.name-long", {{"max", std::int64_t{kMaxNameLength}}});
const Error kNotFound = Error::Sentinel("domain.notes.error.not-found");
const Error kExists = Error::Sentinel("domain.notes.error.exists");
const Error kConflict = Error::Sentinel("domain.notes.error.conflict");
const Error kFolderNotFound = Error::Sentinel("domain.notes.error.folder-not-found");
const Error kFolderExists = Error::Sentinel("domain.notes.error.folder-exists");
const Error kOutsideRoot = Error::Sentinel("domain.notes.error.outside-root");

l10n::Result<void> ValidateName(std::string_view name) {
  std::string_view trimmed = base::TrimSpace(name);
  if (trimmed.empty()) return std::unexpected(kNameEmpty);
  // The limit counts code points after trimming, so outer blanks are free and exactly 128 pass.
  if (base::utf8::Count(trimmed) > kMaxNameLength) return std::unexpected(kNameLong);
  return {};
}

bool IsNoteFile(std::string_view file_name) {
  // The "<=" also refuses a bare ".md", which would leave an empty name.
  if (file_name.size() <= kExtension.size()) return false;
  std::string_view tail = file_name.substr(file_name.size() - kExtension.size());
  return tail[0] == '.' && (tail[1] == 'm' || tail[1] == 'M') && (tail[2] == 'd' || tail[2] == 'D');
}

// Cuts the last three characters without looking at them: "Plan.MD" gives "Plan", but "a.txt"
// gives "a.", so test with IsNoteFile first.
std::string NoteName(std::string_view file_name) {
  if (file_name.size() < kExtension.size()) return std::string(file_name);
  return std::string(file_name.substr(0, file_name.size() - kExtension.size()));
}

}  // namespace dravo::notes
