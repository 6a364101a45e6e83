#include "httpserver/errors.h"

namespace dravo::httpserver {

const l10n::Error kMalformedRequestBody =
    l10n::Error::Sentinel("proxy.error.malformed-request-body");

}  // namespace dravo::httpserver
