#pragma once

#include "l10n/error.h"

namespace dravo::uptime {

extern const l10n::Error kUnknownAssertion;
extern const l10n::Error kUnknownOperator;
extern const l10n::Error kStatusRange;
extern const l10n::Error kEmptyTarget;
extern const l10n::Error kInvalidPath;

}  // namespace dravo::uptime
