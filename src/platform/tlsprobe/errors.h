#pragma once

#include "l10n/error.h"

namespace dravo::tlsprobe {

// The lookup gave no address to connect to.
extern const l10n::Error kHostNoAddresses;
// A connection was made but carries no TLS.
extern const l10n::Error kConnectionWithoutTls;
// The server's certificate message passed the size limit of the probe.
extern const l10n::Error kChainTooLarge;
// The server sent more certificates than the probe keeps.
extern const l10n::Error kChainTooLong;

}  // namespace dravo::tlsprobe
