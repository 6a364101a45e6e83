#pragma once

// The fixed errors of the monitoring engine.

#include "l10n/error.h"

namespace dravo::app {

extern const l10n::Error kNothingToAccept;
// A bulk change of a folder without monitors.
extern const l10n::Error kFolderEmpty;

}  // namespace dravo::app
