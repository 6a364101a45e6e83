#pragma once

#include "httpserver/errors.h"
#include "l10n/error.h"

namespace dravo::proxy {

// A request head over the size limit.
extern const l10n::Error kRequestHeadersTooLarge;
// Reads of a request body after the upstream server answered and the body was let go.
extern const l10n::Error kServerAlreadyResponded;
// The client's request body does not follow its framing; the HTTP server core reports it.
using httpserver::kMalformedRequestBody;
using httpserver::kRequestBodyCut;

}  // namespace dravo::proxy
