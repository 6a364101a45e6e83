#pragma once

// How upstream failures are described in the exchange record
// (internal).

#include <string>
#include <string_view>

#include "l10n/error.h"
#include "l10n/phrase.h"
#include "proxy/net.h"

namespace dravo::proxy {

// The phrase an exchange records for an upstream failure: an untrusted certificate, an unknown
// host, a passed deadline, a failed network operation, else the error's own text.
l10n::Phrase DescribeUpstreamError(const l10n::Error& error);
// The same for a body that broke off once the response had begun: a failed network operation
// then is no failure to connect.
l10n::Phrase DescribeBodyError(const l10n::Error& error);

}  // namespace dravo::proxy
