#include "platform/rootstores/errors.h"

#include "l10n/lang.h"

namespace dravo::rootstores {

l10n::Error NewStatusError(long code, std::string status) {
  return l10n::Error::WithDetail<StatusError>(
      StatusError{.code = code, .status = std::move(status)}, [](const StatusError& e) {
        return l10n::T("platform.truststores.server-responded", {{"status", e.status}});
      });
}

l10n::Error NewFormatError(l10n::Error err) {
  l10n::Error cause = err;
  return l10n::Error::WithDetail<FormatError>(
      FormatError{.err = std::move(err)}, [](const FormatError& e) { return e.err.Message(); },
      &cause);
}

}  // namespace dravo::rootstores
