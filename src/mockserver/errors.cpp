#include <cerrno>

#include "l10n/lang.h"
#include "mockserver/server.h"

namespace dravo::mockserver {

const l10n::Error kNoMatchingMock = l10n::Error::Sentinel("mockserver.error.no-matching-mock");
const l10n::Error kMocksUnavailable = l10n::Error::Sentinel("mockserver.error.mocks-unavailable");

l10n::Error Miss(mocks::Unmatched unmatched) {
  return l10n::Error::WithDetail<MissError>(
      MissError{std::move(unmatched)}, [](const MissError&) { return kNoMatchingMock.Text(); },
      &kNoMatchingMock);
}

}  // namespace dravo::mockserver
