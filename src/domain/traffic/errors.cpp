#include "domain/traffic/errors.h"

namespace dravo::traffic {

const l10n::Error kExchangeNotFound =
    l10n::Error::Sentinel("domain.traffic.error.exchange-not-found");
const l10n::Error kExchangeInProgress =
    l10n::Error::Sentinel("domain.traffic.error.exchange-in-progress");
const l10n::Error kExchangePaused = l10n::Error::Sentinel("domain.traffic.error.exchange-paused");
const l10n::Error kUnknownBookmark = l10n::Error::Sentinel("domain.traffic.error.unknown-bookmark");
const l10n::Error kBookmarkFilterMixed =
    l10n::Error::Sentinel("domain.traffic.error.bookmark-filter-mixed");
const l10n::Error kUnknownMark = l10n::Error::Sentinel("domain.traffic.error.unknown-mark");
const l10n::Error kMarkFilterOverlap =
    l10n::Error::Sentinel("domain.traffic.error.mark-filter-overlap");

}  // namespace dravo::traffic
