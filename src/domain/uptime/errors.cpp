#include "domain/uptime/errors.h"

#include "domain/uptime/target.h"

namespace dravo::uptime {

using l10n::Error;

const Error kUnknownAssertion = Error::Sentinel("domain.uptime.error.unknown-assertion");
const Error kUnknownOperator = Error::Sentinel("domain.uptime.error.unknown-operator");
const Error kStatusRange = Error::Sentinel("domain.uptime.error.status-range");
const Error kEmptyTarget = Error::Sentinel("domain.uptime.error.empty-target");
const Error kInvalidPath = Error::Sentinel("domain.uptime.error.invalid-path");

const Error kNotFound = Error::Sentinel("domain.uptime.error.not-found");
const Error kNameEmpty = Error::Sentinel("domain.uptime.error.name-empty");
const Error kNameLong = Error::Sentinel("domain.uptime.error.name-long");
const Error kFolderNameEmpty = Error::Sentinel("domain.uptime.error.folder-name-empty");
const Error kFolderNameLong = Error::Sentinel("domain.uptime.error.folder-name-long");
const Error kFolderNotFound = Error::Sentinel("domain.uptime.error.folder-not-found");
const Error kFolderExists = Error::Sentinel("domain.uptime.error.folder-exists");
const Error kOutsideRoot = Error::Sentinel("domain.uptime.error.outside-root");
const Error kIntoItself = Error::Sentinel("domain.uptime.error.into-itself");
const Error kUnknownRetention = Error::Sentinel("domain.uptime.error.unknown-retention");

const Error kStandEnvironmentEmpty = Error::Sentinel("domain.uptime.error.stand-environment-empty");
const Error kStandEnvironmentReserved =
    Error::Sentinel("domain.uptime.error.stand-environment-reserved");
const Error kStandDuplicate = Error::Sentinel("domain.uptime.error.stand-duplicate");
const Error kStandsTooMany =
    Error::Sentinel("domain.uptime.error.stands-too-many", {{"limit", kMaxStands}});
const Error kStandsVersion = Error::Sentinel("domain.uptime.error.stands-version");

}  // namespace dravo::uptime
