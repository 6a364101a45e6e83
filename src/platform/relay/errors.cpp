#include "platform/relay/errors.h"

namespace dravo::relay {

const l10n::Error kServerAlreadyResponded =
    l10n::Error::Sentinel("proxy.error.server-already-responded-rest-request");
const l10n::Error kRequestHeadersTooLarge =
    l10n::Error::Sentinel("proxy.error.request-headers-too-large");

}  // namespace dravo::relay
