#pragma once

#include "l10n/error.h"

namespace dravo::httpserver {

// The client's request body does not follow its framing (a bad chunk size or line end).
extern const l10n::Error kMalformedRequestBody;
// The client closed its connection before its request body ended.
extern const l10n::Error kRequestBodyCut;

}  // namespace dravo::httpserver
