#pragma once

// Fixed errors of certificate sets, compared by identity, and the two made with a cause.

#include <cstddef>

#include "l10n/error.h"

namespace dravo::certcheck {

extern const l10n::Error kScheduleEvery;
extern const l10n::Error kScheduleAt;
extern const l10n::Error kScheduleWeekday;
extern const l10n::Error kSetNotFound;
extern const l10n::Error kSetNameEmpty;
extern const l10n::Error kSetNameLong;
extern const l10n::Error kNoPlatforms;
extern const l10n::Error kTooManyHosts;  // carries the limit as `max`
extern const l10n::Error kNoHosts;
extern const l10n::Error kHostInvalid;
extern const l10n::Error kPortInvalid;  // carries the highest port as `max`
extern const l10n::Error kFolderNameEmpty;
extern const l10n::Error kFolderNameLong;
extern const l10n::Error kFolderExists;
extern const l10n::Error kFolderNotFound;
extern const l10n::Error kFolderIntoItself;
extern const l10n::Error kOutsideSets;
extern const l10n::Error kNoSnapshot;

// "host {index}: cause", the index counted from 1.
l10n::Error HostError(std::size_t index, const l10n::Error& cause);
// "save the report: cause".
l10n::Error SaveReportError(const l10n::Error& cause);

}  // namespace dravo::certcheck
