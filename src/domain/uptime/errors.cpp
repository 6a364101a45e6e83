#include "domain/uptime/errors.h"

namespace dravo::uptime {

using l10n::Error;

const Error kUnknownAssertion = Error::Sentinel("domain.uptime.error.unknown-assertion");
const Error kUnknownOperator = Error::Sentinel("domain.uptime.error.unknown-operator");
const Error kStatusRange = Error::Sentinel("domain.uptime.error.status-range");
const Error kEmptyTarget = Error::Sentinel("domain.uptime.error.empty-target");
const Error kInvalidPath = Error::Sentinel("domain.uptime.error.invalid-path");

}  // namespace dravo::uptime
