/*
 * Defines the shared errors for dialogs and shell calls, each told apart by its message key.
 */
#include "api/shell.h"

namespace dravo::api {

const l10n::Error kSaveCanceled = l10n::Error::Sentinel("api.file-saver.error.canceled");
const l10n::Error kSaverUnavailable = l10n::Error::Sentinel("api.file-saver.error.unavailable");
const l10n::Error kShellUnavailable = l10n::Error::Sentinel("api.shell.error.unavailable");

}  // namespace dravo::api
