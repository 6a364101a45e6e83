#pragma once

// Staging folders: hidden folders directly under a store's root in which an import is put
// together before it is moved under its final name. Being hidden they are never read as items;
// a crash leaves only such a folder, which SweepStaleImports (files.h) removes once it is an hour
// old.

#include <filesystem>
#include <string_view>

#include "l10n/error.h"

namespace dravo::vault {

inline constexpr std::string_view kImportPrefix = ".import-";
inline constexpr std::string_view kDuplicatePrefix = ".duplicate-";

// Creates root/<prefix><new random UUID> (0755), failing when anything is there; the system's
// error, for the caller to wrap in its own message.
l10n::Result<std::filesystem::path> MakeStagingFolder(const std::filesystem::path& root,
                                                      std::string_view prefix);
// Deletes, with its contents, a folder that a failed step leaves half-made; gives the failure,
// joined with the deletion's error when that fails too.
l10n::Error RemoveAfterFailure(const std::filesystem::path& folder, l10n::Error cause);

}  // namespace dravo::vault
