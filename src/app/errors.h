#pragma once

// Fixed error values of the application core.

#include "l10n/error.h"

namespace dravo::app {

// No workspace is open.
extern const l10n::Error kNoWorkspace;
// The proxy records into the open workspace, so it does not start without one.
extern const l10n::Error kNeedsWorkspace;

// Opening a workspace folder.
extern const l10n::Error kFolderMissing;
extern const l10n::Error kNotFolder;
extern const l10n::Error kWorkspaceExists;

// Chaos turned on while no loaded chaos profile is chosen.
extern const l10n::Error kChaosNeedsProfile;

// A held exchange that has already been continued or canceled.
extern const l10n::Error kPauseNotFound;

// Raised by monitoring; listed here because the front end tells them apart by code.
extern const l10n::Error kMonitorFolderChanged;
extern const l10n::Error kStandEnvironmentUnknown;

}  // namespace dravo::app
