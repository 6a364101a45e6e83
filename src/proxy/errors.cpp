#include "proxy/errors.h"

namespace dravo::proxy {

const l10n::Error kRequestHeadersTooLarge =
    l10n::Error::Sentinel("proxy.error.request-headers-too-large");
const l10n::Error kServerAlreadyResponded =
    l10n::Error::Sentinel("proxy.error.server-already-responded-rest-request");

}  // namespace dravo::proxy
