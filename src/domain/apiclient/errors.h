#pragma once

#include "l10n/error.h"

namespace dravo::apiclient {

// A name that is blank after trimming.
extern const l10n::Error kNameEmpty;
// A name longer than kMaxNameLength code points; carries `max`.
extern const l10n::Error kNameLong;
// A method outside the known methods.
extern const l10n::Error kMethodInvalid;
// A request without an address to send to.
extern const l10n::Error kURLEmpty;
// An environment identifier holding "~", which joins identifiers into stand keys.
extern const l10n::Error kEnvironmentIDReserved;
extern const l10n::Error kEnvironmentNotFound;
extern const l10n::Error kRequestNotFound;
extern const l10n::Error kFolderNotFound;
extern const l10n::Error kFolderExists;
// A relative path that climbs out of a store's root; every store that resolves user paths
// returns this same value.
extern const l10n::Error kOutsideRoot;

// curl command parsing.
extern const l10n::Error kNotCurl;
extern const l10n::Error kCurlWithoutURL;
extern const l10n::Error kCurlUnbalanced;
// Wrapped with ": " and the option name.
extern const l10n::Error kCurlMissingArgs;

}  // namespace dravo::apiclient
