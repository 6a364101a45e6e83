#include "platform/tlsprobe/errors.h"

#include "platform/tlsprobe/handshake.h"

namespace dravo::tlsprobe {

const l10n::Error kHostNoAddresses =
    l10n::Error::Sentinel("platform.tlsprobe.error.host-no-addresses");
const l10n::Error kConnectionWithoutTls =
    l10n::Error::Sentinel("platform.tlsprobe.error.connection-without-tls");
const l10n::Error kChainTooLarge = l10n::Error::Sentinel("platform.tlsprobe.error.chain-too-large",
                                                         {{"kib", kMaxCertListBytes / 1024}});
const l10n::Error kChainTooLong =
    l10n::Error::Sentinel("platform.tlsprobe.error.chain-too-long", {{"count", kMaxCerts}});

}  // namespace dravo::tlsprobe
