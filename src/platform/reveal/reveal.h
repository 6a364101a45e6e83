#pragma once

// Shows a file or folder selected in the system file manager.

#include <string_view>

#include "l10n/error.h"

namespace dravo::reveal {

// The path does not exist or cannot be looked up; the error reads this, ": " and the path.
extern const l10n::Error kFileFolderNotFound;

// Cleans the path ("." and ".." elements, doubled separators), checks it exists without
// following a final link, and asks the file manager to show it selected (the desktop's
// FileManager1 service over D-Bus, or else the default handler on the parent folder). Returns
// without waiting for the file manager.
l10n::Result<void> InFileManager(std::string_view path);

}  // namespace dravo::reveal
