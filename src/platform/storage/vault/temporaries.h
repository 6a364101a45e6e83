#pragma once

// The temporary files that atomic writes leave in a workspace when the program dies mid-write.
// They are hidden, so the stores' scans skip them, but the folder is shared and kept under
// version control: opening the workspace removes them.

#include <chrono>
#include <filesystem>

#include "base/time.h"
#include "platform/storage/vault/layout.h"

namespace dravo::vault {

// Younger ones may belong to a write still under way (the mocks program serving the workspace).
inline constexpr auto kTemporaryGrace = std::chrono::minutes(10);

// Removes, from the store folders and their subfolders (not hidden ones, never through a link)
// and from the service folder itself, the regular files named as safefs::Replace names its
// temporary files and last modified kTemporaryGrace or longer before `now`; the number removed.
int SweepStaleTemporaries(const Layout& layout, base::Time now);
// The same in one folder of the program's own and its subfolders: what saves of the settings or
// of machine-local state left.
int SweepStaleTemporariesIn(const std::filesystem::path& folder, base::Time now);

}  // namespace dravo::vault
