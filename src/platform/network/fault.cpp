#include "platform/network/fault.h"

namespace dravo::network {

l10n::Error FaultError(Fault fault, std::string text, const l10n::Error* cause) {
  // A detail renders alone, so the cause's text is joined here.
  if (cause != nullptr) text += ": " + cause->Message();
  return l10n::Error::WithDetail<FaultDetail>(
      FaultDetail{fault, std::move(text)}, [](const FaultDetail& d) { return d.text; }, cause);
}

l10n::Error FaultOver(Fault fault, const l10n::Error& cause) {
  return l10n::Error::WithDetail<FaultDetail>(
      FaultDetail{fault, cause.Message()}, [](const FaultDetail& d) { return d.text; }, &cause);
}

const FaultDetail* FaultOf(const l10n::Error& error) { return error.Find<FaultDetail>(); }

bool HasFault(const l10n::Error& error, Fault fault) {
  const FaultDetail* found = FaultOf(error);
  return found != nullptr && found->fault == fault;
}

}  // namespace dravo::network
