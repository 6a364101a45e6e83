#include "httpserver/errors.h"

namespace dravo::httpserver {

const l10n::Error kMalformedRequestBody =
    l10n::Error::Sentinel("proxy.error.malformed-request-body");
const l10n::Error kRequestBodyCut = l10n::Error::Sentinel("proxy.error.request-body-cut");

}  // namespace dravo::httpserver
