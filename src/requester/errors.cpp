#include "requester/errors.h"

namespace dravo::requester {

const l10n::Error kTooManyRedirects =
    l10n::Error::Sentinel("requester.error.too-many-redirects", {{"count", 10}});

}  // namespace dravo::requester
