#pragma once

// Fixed errors of the workspace stores that callers tell apart: a missing chain and definitions
// changed by someone else while the user edited them, and a definition file without an id.

#include "l10n/error.h"

namespace dravo::vault {

extern const l10n::Error kChainNotFound;
extern const l10n::Error kMonitorChanged;
extern const l10n::Error kCertificateCheckChanged;
extern const l10n::Error kFolderStandsChanged;
extern const l10n::Error kArchiveImportChanged;
extern const l10n::Error kNoIdField;

}  // namespace dravo::vault
