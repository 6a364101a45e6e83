#include "domain/apiclient/errors.h"

#include "domain/apiclient/request.h"

namespace dravo::apiclient {

using l10n::Error;

const Error kNameEmpty = Error::Sentinel("domain.apiclient.error.name-empty");
const Error kNameLong =
    Error::Sentinel("domain.apiclient.error.name-long", {{"max", kMaxNameLength}});
const Error kMethodInvalid = Error::Sentinel("domain.apiclient.error.method-invalid");
const Error kURLEmpty = Error::Sentinel("domain.apiclient.error.url-empty");
const Error kEnvironmentIDReserved =
    Error::Sentinel("domain.apiclient.error.environment-id-reserved");
const Error kEnvironmentNotFound = Error::Sentinel("domain.apiclient.error.environment-not-found");
const Error kRequestNotFound = Error::Sentinel("domain.apiclient.error.request-not-found");
const Error kFolderNotFound = Error::Sentinel("domain.apiclient.error.folder-not-found");
const Error kFolderExists = Error::Sentinel("domain.apiclient.error.folder-exists");
const Error kOutsideRoot = Error::Sentinel("domain.apiclient.error.outside-root");
const Error kNotCurl = Error::Sentinel("domain.apiclient.error.not-curl");
const Error kCurlWithoutURL = Error::Sentinel("domain.apiclient.error.curl-without-url");
const Error kCurlUnbalanced = Error::Sentinel("domain.apiclient.error.curl-unbalanced");
const Error kCurlMissingArgs = Error::Sentinel("domain.apiclient.error.curl-missing-args");

}  // namespace dravo::apiclient
