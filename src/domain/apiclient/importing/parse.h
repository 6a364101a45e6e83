#pragma once

// The import entry point: a recognised document (not a curl command) as a checked draft.

#include "domain/apiclient/importing/detect.h"
#include "domain/apiclient/importing/draft.h"
#include "l10n/error.h"

namespace dravo::importing {

// The importer of the format, then WithoutInvalid and Check; on failure only the error.
l10n::Result<Draft> Parse(const Document& document);

}  // namespace dravo::importing
