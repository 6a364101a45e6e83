#include "app/errors.h"

namespace dravo::app {

const l10n::Error kNoWorkspace = l10n::Error::Sentinel("core.runtime.error.no-workspace");
const l10n::Error kNeedsWorkspace =
    l10n::Error::Sentinel("core.proxy-controller.error.needs-workspace");

const l10n::Error kFolderMissing = l10n::Error::Sentinel("core.workspaces.error.folder-missing");
const l10n::Error kNotFolder = l10n::Error::Sentinel("core.workspaces.error.not-folder");
const l10n::Error kWorkspaceExists = l10n::Error::Sentinel("core.workspaces.error.exists");

const l10n::Error kChaosNeedsProfile = l10n::Error::Sentinel("core.chaos.error.needs-profile");

const l10n::Error kPauseNotFound = l10n::Error::Sentinel("core.breakpoints.error.pause-not-found");

const l10n::Error kMonitorFolderChanged =
    l10n::Error::Sentinel("core.monitoring.error.folder-changed");
const l10n::Error kStandEnvironmentUnknown =
    l10n::Error::Sentinel("core.monitoring.error.stand-environment-unknown");

}  // namespace dravo::app
