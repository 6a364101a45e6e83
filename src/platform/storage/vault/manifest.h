#pragma once

// The workspace description ".varnholt/workspace.json".

#include <string_view>
#include <vector>

#include "base/time.h"
#include "domain/workspace/workspace.h"
#include "l10n/error.h"

namespace dravo::vault {

inline constexpr std::int64_t kManifestFormat = 1;

// The workspace described in the folder; the trust flag is not part of it.
l10n::Result<workspace::Workspace> ReadWorkspace(std::string_view folder);
// Writes the service folder with its ignore rules, the first content folders and the manifest.
l10n::Result<void> WriteWorkspace(std::string_view id, std::string_view name,
                                  std::string_view folder, base::Time created_at,
                                  std::string_view capture_mode,
                                  const std::vector<std::string>& capture_hosts);

}  // namespace dravo::vault
