#pragma once

// Unpacking a downloaded gzip-compressed tar archive into a folder, refusing anything that
// would land outside it.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "l10n/error.h"

namespace dravo::updater {

inline constexpr std::int64_t kMaxUnpacked = std::int64_t{4} << 30;

// Regular files, folders and symbolic links that stay inside; other entry types, names leading
// out and declared sizes above kMaxUnpacked stop the unpacking. Permission bits are kept within
// 0777 (no set-id or sticky bits), plus owner read and write.
l10n::Result<void> Extract(const std::filesystem::path& archive,
                           const std::filesystem::path& folder);

// The path inside `folder` an archive entry name maps to ("/"-separated archive syntax).
l10n::Result<std::filesystem::path> SafeJoin(const std::filesystem::path& folder,
                                             std::string_view name);

}  // namespace dravo::updater
