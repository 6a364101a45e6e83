#pragma once

#include "l10n/error.h"

namespace dravo::chaosnet {

// Stopping the server broke off a throttled transfer or a wait.
extern const l10n::Error kStoppedSlowedTransfer;

}  // namespace dravo::chaosnet
