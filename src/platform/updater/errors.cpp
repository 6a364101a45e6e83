#include "platform/updater/errors.h"

namespace dravo::updater {

using l10n::Error;

const Error kCannotUpdateInPlace =
    Error::Sentinel("platform.updater.error.app-cannot-updated-place");
const Error kPathsOutside =
    Error::Sentinel("platform.updater.error.build-archive-paths-outside-unpacking");
const Error kNoApp = Error::Sentinel("platform.updater.error.build-archive-no-app");
const Error kDownloadMismatch =
    Error::Sentinel("platform.updater.error.downloaded-build-does-not-match");
const Error kHttpsOnly = Error::Sentinel("platform.updater.error.updates-loaded-only-over-https");
const Error kSignatureMismatch =
    Error::Sentinel("platform.updater.error.release-description-signature-does-not");
const Error kKeyMalformed = Error::Sentinel("platform.updater.error.update-signing-key-malformed");
const Error kNoVerificationKey =
    Error::Sentinel("platform.updater.error.app-no-update-verification-key");
const Error kTooLarge = Error::Sentinel("platform.updater.error.release-description-too-large");

}  // namespace dravo::updater
