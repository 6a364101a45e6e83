/*
 * Dispatches a document by its format, then drops invalid requests before the check, so a draft
 * left empty by the filter fails.
 */
#include "domain/apiclient/importing/parse.h"

#include "domain/apiclient/importing/collection.h"
#include "domain/apiclient/importing/errors.h"
#include "domain/apiclient/importing/openapi.h"

namespace dravo::importing {

l10n::Result<Draft> Parse(const Document& document) {
  // Starts out as the error, so a format that neither branch takes, a curl command for one, ends
  // as unrecognized.
  l10n::Result<Draft> draft = std::unexpected(kUnrecognized);
  if (document.format == kOpenAPI || document.format == kSwagger) {
    draft = ParseOpenAPI(document);
  } else if (document.format == kCollection) {
    draft = ParseCollection(document);
  }
  if (!draft) return draft;
  Draft filtered = WithoutInvalid(*draft);
  if (auto checked = Check(filtered); !checked) return std::unexpected(checked.error());
  return filtered;
}

}  // namespace dravo::importing
