#pragma once

// Request collections (format v2.0 and v2.1) as import drafts. Both shapes of
// every member are read whatever version the document declares; scripts are counted, never run.

#include "domain/apiclient/importing/detect.h"
#include "domain/apiclient/importing/draft.h"
#include "l10n/error.h"

namespace dravo::importing {

// Fails with kUnrecognized unless the document is a collection with an object.
l10n::Result<Draft> ParseCollection(const Document& document);

}  // namespace dravo::importing
