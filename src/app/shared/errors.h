#pragma once

// Fixed error values of the application core, defined here so that its rooms share them without
// linking the core.

#include "l10n/error.h"

namespace dravo::app {

// No workspace is open.
inline const l10n::Error kNoWorkspace = l10n::Error::Sentinel("core.runtime.error.no-workspace");
// The proxy records into the open workspace, so it does not start without one.
inline const l10n::Error kNeedsWorkspace =
    l10n::Error::Sentinel("core.proxy-controller.error.needs-workspace");

// Opening a workspace folder.
inline const l10n::Error kFolderMissing =
    l10n::Error::Sentinel("core.workspaces.error.folder-missing");
inline const l10n::Error kNotFolder = l10n::Error::Sentinel("core.workspaces.error.not-folder");
inline const l10n::Error kWorkspaceExists = l10n::Error::Sentinel("core.workspaces.error.exists");

// Chaos turned on while no loaded chaos profile is chosen.
inline const l10n::Error kChaosNeedsProfile =
    l10n::Error::Sentinel("core.chaos.error.needs-profile");

// A held exchange that has already been continued or canceled.
inline const l10n::Error kPauseNotFound =
    l10n::Error::Sentinel("core.breakpoints.error.pause-not-found");

// Raised by monitoring; listed here because the front end tells them apart by code.
inline const l10n::Error kMonitorFolderChanged =
    l10n::Error::Sentinel("core.monitoring.error.folder-changed");
inline const l10n::Error kStandEnvironmentUnknown =
    l10n::Error::Sentinel("core.monitoring.error.stand-environment-unknown");

}  // namespace dravo::app
