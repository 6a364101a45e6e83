#include "domain/apiclient/errors.h"

namespace dravo::apiclient {

const l10n::Error kOutsideRoot = l10n::Error::Sentinel("domain.apiclient.error.outside-root");

}  // namespace dravo::apiclient
