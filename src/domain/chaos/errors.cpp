#include "domain/chaos/errors.h"

#include "domain/chaos/limits.h"

namespace dravo::chaos {

using l10n::Error;

const Error kProfileNotFound = Error::Sentinel("domain.chaos.error.profile-not-found");
const Error kProfileNameTaken = Error::Sentinel("domain.chaos.error.profile-name-taken");
const Error kRuleNotFound = Error::Sentinel("domain.chaos.error.rule-not-found");

const Error kProfileNameEmpty = Error::Sentinel("domain.chaos.error.profile-name-empty");
const Error kProfileNameLong =
    Error::Sentinel("domain.chaos.error.profile-name-long", {{"max", kMaxProfileName}});
const Error kRuleTwice = Error::Sentinel("domain.chaos.error.rule-twice");
const Error kProbabilityInvalid = Error::Sentinel(
    "domain.chaos.error.probability-invalid", {{"min", kMinProbability}, {"max", kMaxProbability}});
const Error kDelayInvalid =
    Error::Sentinel("domain.chaos.error.delay-invalid", {{"max", kMaxDelayMs}});
const Error kDelayRange = Error::Sentinel("domain.chaos.error.delay-range");
const Error kCodesEmpty = Error::Sentinel("domain.chaos.error.codes-empty");
const Error kCodeInvalid = Error::Sentinel("domain.chaos.error.code-invalid",
                                           {{"min", kMinErrorCode}, {"max", kMaxErrorCode}});
const Error kRetryAfterInvalid =
    Error::Sentinel("domain.chaos.error.retry-after-invalid", {{"max", kMaxRetryAfterSec}});
const Error kMomentInvalid = Error::Sentinel("domain.chaos.error.moment-invalid");
const Error kNetworkKindsEmpty = Error::Sentinel("domain.chaos.error.network-kinds-empty");
const Error kNetworkKindInvalid = Error::Sentinel("domain.chaos.error.network-kind-invalid");
const Error kHangInvalid = Error::Sentinel("domain.chaos.error.hang-invalid",
                                           {{"min", kMinHangSec}, {"max", kMaxHangSec}});
const Error kSpeedInvalid =
    Error::Sentinel("domain.chaos.error.speed-invalid", {{"min", kMinKBps}, {"max", kMaxKBps}});
const Error kLatencyInvalid =
    Error::Sentinel("domain.chaos.error.latency-invalid", {{"max", kMaxLatencyMs}});
const Error kSpeedPresetInvalid = Error::Sentinel("domain.chaos.error.speed-preset-invalid");
const Error kSpeedEmpty = Error::Sentinel("domain.chaos.error.speed-empty");

const Error kSeedInvalid =
    Error::Sentinel("domain.chaos.error.seed-invalid", {{"length", kSeedLength}});

}  // namespace dravo::chaos
