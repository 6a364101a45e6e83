#include "domain/apiclient/importing/errors.h"

#include <algorithm>

#include "l10n/lang.h"

namespace dravo::importing {

const l10n::Error kTooLarge =
    l10n::Error::Sentinel("domain.importing.error.too-large", {{"max", 16}});
const l10n::Error kEmpty = l10n::Error::Sentinel("domain.importing.error.empty");
const l10n::Error kMalformed = l10n::Error::Sentinel("domain.importing.error.malformed");
const l10n::Error kTooComplex = l10n::Error::Sentinel("domain.importing.error.too-complex");
const l10n::Error kUnrecognized = l10n::Error::Sentinel("domain.importing.error.unrecognized");
const l10n::Error kUnsupported = l10n::Error::Sentinel("domain.importing.error.unsupported");
const l10n::Error kNoRequests = l10n::Error::Sentinel("domain.importing.error.no-requests");
const l10n::Error kTooManyRequests =
    l10n::Error::Sentinel("domain.importing.error.too-many-requests");
const l10n::Error kPointer = l10n::Error::Sentinel("domain.importing.error.pointer");

l10n::Error Detailed(const l10n::Error& fixed, std::string_view key, const l10n::Args& args) {
  return l10n::Error::Annotated(fixed, l10n::T(key, args));
}

std::int64_t LineAt(std::string_view text, std::int64_t offset) {
  offset = std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(text.size()));
  return 1 + std::count(text.begin(), text.begin() + offset, '\n');
}

}  // namespace dravo::importing
