#pragma once

// Byte-preserving replacement of single members of a JSON file: everything outside the replaced
// value (white space, member order, other members) keeps its exact bytes, so a repair shows up
// in version control as a one-line change.

#include <cstddef>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "l10n/error.h"

namespace dravo::vault {

extern const l10n::Error kNoJsonObject;  // the input doesn't start with an object, or is unreadable
extern const l10n::Error kNoField;       // the object has no such member

// A byte range [start, end).
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
};

// The raw value of the first member of the top-level object named exactly `name`.
l10n::Result<Span> FieldSpan(std::string_view bytes, std::string_view name);
// Replaces the value at the member path (outer member first) with `value`, which is JSON text.
// Never adds a member.
l10n::Result<std::string> ReplaceField(std::string_view bytes, std::span<const std::string> names,
                                       std::string_view value);
// Sets the members named by dotted paths ("response.bodyFile") to JSON strings of the texts and
// writes the file atomically. A missing member fails the whole rewrite and nothing is written.
l10n::Result<void> RewriteFields(const std::filesystem::path& path,
                                 const std::map<std::string, std::string>& fields);
// The same for the member "id" alone.
l10n::Result<void> RewriteID(const std::filesystem::path& path, const std::string& id);

}  // namespace dravo::vault
