#pragma once

#include "l10n/error.h"

namespace dravo::uptime {

extern const l10n::Error kUnknownAssertion;
extern const l10n::Error kUnknownOperator;
extern const l10n::Error kStatusRange;
extern const l10n::Error kEmptyTarget;
extern const l10n::Error kInvalidPath;

extern const l10n::Error kNotFound;
extern const l10n::Error kNameEmpty;
extern const l10n::Error kNameLong;
extern const l10n::Error kFolderNameEmpty;
extern const l10n::Error kFolderNameLong;
extern const l10n::Error kFolderNotFound;
extern const l10n::Error kFolderExists;
extern const l10n::Error kOutsideRoot;
extern const l10n::Error kIntoItself;
extern const l10n::Error kUnknownRetention;

extern const l10n::Error kStandEnvironmentEmpty;
extern const l10n::Error kStandEnvironmentReserved;
extern const l10n::Error kStandDuplicate;
extern const l10n::Error kStandsTooMany;  // carries the limit
extern const l10n::Error kStandsVersion;

}  // namespace dravo::uptime
