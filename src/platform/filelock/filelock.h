#pragma once

#include "l10n/error.h"
#include "platform/safefs/safefs.h"

namespace dravo::filelock {

extern const l10n::Error kBusy;

// An exclusive lock held by this open file (not by the process: a second open of the same file
// in this process is refused too). Fails at once when taken; closing the file releases it.
l10n::Result<void> TryLock(const safefs::File& file);
void Unlock(const safefs::File& file);

}  // namespace dravo::filelock
