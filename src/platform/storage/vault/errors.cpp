#include "platform/storage/vault/errors.h"

namespace dravo::vault {

const l10n::Error kChainNotFound = l10n::Error::Sentinel("platform.vault.error.chain-not-found");
const l10n::Error kMonitorChanged = l10n::Error::Sentinel("platform.vault.error.monitor-changed");
const l10n::Error kCertificateCheckChanged =
    l10n::Error::Sentinel("platform.vault.error.certificate-check-changed");
const l10n::Error kFolderStandsChanged =
    l10n::Error::Sentinel("platform.vault.error.folder-stands-changed");
const l10n::Error kArchiveImportChanged =
    l10n::Error::Sentinel("platform.vault.error.archive-import-changed");
const l10n::Error kNoIdField = l10n::Error::Sentinel("platform.vault.error.file-no-id-field");

}  // namespace dravo::vault
