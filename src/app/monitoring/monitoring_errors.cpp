/*
 * Defines the error for accepting when no changed response model waits.
 */
#include "app/monitoring/monitoring_errors.h"

namespace dravo::app {

const l10n::Error kNothingToAccept =
    l10n::Error::Sentinel("core.monitoring.error.nothing-to-accept");

}  // namespace dravo::app
