/*
 * Defines the engine's fixed errors as sentinels, each built from its own message key.
 */
#include "app/monitoring/checks/monitoring_errors.h"

namespace dravo::app {

const l10n::Error kNothingToAccept =
    l10n::Error::Sentinel("core.monitoring.error.nothing-to-accept");
const l10n::Error kFolderEmpty = l10n::Error::Sentinel("core.monitoring.error.folder-empty");

}  // namespace dravo::app
