#pragma once

// The fixed errors of self-update's file and network work that callers recognise.

#include "l10n/error.h"

namespace dravo::updater {

extern const l10n::Error kCannotUpdateInPlace;
extern const l10n::Error kPathsOutside;
extern const l10n::Error kNoApp;
extern const l10n::Error kDownloadMismatch;
extern const l10n::Error kHttpsOnly;
extern const l10n::Error kSignatureMismatch;
extern const l10n::Error kKeyMalformed;
extern const l10n::Error kNoVerificationKey;
extern const l10n::Error kTooLarge;

}  // namespace dravo::updater
