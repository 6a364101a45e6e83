#pragma once

// The fixed errors of the monitoring engine.

#include "l10n/error.h"

namespace dravo::app {

extern const l10n::Error kNothingToAccept;

}  // namespace dravo::app
