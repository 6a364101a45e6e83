#pragma once

#include "l10n/error.h"

namespace dravo::traffic {

// Fixed error values of the traffic domain.
extern const l10n::Error kExchangeNotFound;
extern const l10n::Error kExchangeInProgress;
extern const l10n::Error kExchangePaused;
extern const l10n::Error kUnknownBookmark;
extern const l10n::Error kBookmarkFilterMixed;
extern const l10n::Error kUnknownMark;
extern const l10n::Error kMarkFilterOverlap;

}  // namespace dravo::traffic
