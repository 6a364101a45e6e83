#pragma once

// The fixed errors of chaos profiles, rules and seeds.

#include "l10n/error.h"

namespace dravo::chaos {

// Raised by the profile files, the session and the service.
extern const l10n::Error kProfileNotFound;
extern const l10n::Error kProfileNameTaken;
extern const l10n::Error kRuleNotFound;

// Validation.
extern const l10n::Error kProfileNameEmpty;
extern const l10n::Error kProfileNameLong;
extern const l10n::Error kRuleTwice;
extern const l10n::Error kProbabilityInvalid;
extern const l10n::Error kDelayInvalid;
extern const l10n::Error kDelayRange;
extern const l10n::Error kCodesEmpty;
extern const l10n::Error kCodeInvalid;
extern const l10n::Error kRetryAfterInvalid;
extern const l10n::Error kMomentInvalid;
extern const l10n::Error kNetworkKindsEmpty;
extern const l10n::Error kNetworkKindInvalid;
extern const l10n::Error kHangInvalid;
extern const l10n::Error kSpeedInvalid;
extern const l10n::Error kLatencyInvalid;
extern const l10n::Error kSpeedPresetInvalid;
extern const l10n::Error kSpeedEmpty;

// A seed code that does not parse, or a seed too large to print.
extern const l10n::Error kSeedInvalid;

}  // namespace dravo::chaos
