#include "domain/certcheck/errors.h"

#include "domain/certcheck/set.h"

namespace dravo::certcheck {

using l10n::Error;

const Error kScheduleEvery = Error::Sentinel("domain.certcheck.error.schedule-every");
const Error kScheduleAt = Error::Sentinel("domain.certcheck.error.schedule-at");
const Error kScheduleWeekday = Error::Sentinel("domain.certcheck.error.schedule-weekday");
const Error kSetNotFound = Error::Sentinel("domain.certcheck.error.set-not-found");
const Error kSetNameEmpty = Error::Sentinel("domain.certcheck.error.set-name-empty");
const Error kSetNameLong = Error::Sentinel("domain.certcheck.error.set-name-long");
const Error kNoPlatforms = Error::Sentinel("domain.certcheck.error.no-platforms");
const Error kTooManyHosts =
    Error::Sentinel("domain.certcheck.error.too-many-hosts", {{"max", kMaxHosts}});
const Error kNoHosts = Error::Sentinel("domain.certcheck.error.no-hosts");
const Error kHostInvalid = Error::Sentinel("domain.certcheck.error.host-invalid");
const Error kPortInvalid =
    Error::Sentinel("domain.certcheck.error.port-invalid", {{"max", "65535"}});
const Error kFolderNameEmpty = Error::Sentinel("domain.certcheck.error.folder-name-empty");
const Error kFolderNameLong = Error::Sentinel("domain.certcheck.error.folder-name-long");
const Error kFolderExists = Error::Sentinel("domain.certcheck.error.folder-exists");
const Error kFolderNotFound = Error::Sentinel("domain.certcheck.error.folder-not-found");
const Error kFolderIntoItself = Error::Sentinel("domain.certcheck.error.folder-into-itself");
const Error kOutsideSets = Error::Sentinel("domain.certcheck.error.outside-sets");
const Error kNoSnapshot = Error::Sentinel("domain.certcheck.error.no-snapshot");

Error HostError(std::size_t index, const Error& cause) {
  return Error::Wrap(cause, "domain.certcheck.error.host", {{"index", index}});
}

Error SaveReportError(const Error& cause) {
  return Error::Wrap(cause, "domain.certcheck.error.save-report");
}

}  // namespace dravo::certcheck
