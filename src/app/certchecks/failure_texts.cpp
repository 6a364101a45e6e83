/*
 * Turns errors from host probes and root-store downloads into localized texts. ClassifyFailure
 * sorts an error into one class, and HostFailure and StoreFailure choose their wording from it
 * after handling the error types that bring their own details. MissingStore builds on StoreFailure
 * for a store that could not be had at all, and LowerFirst fits a message into the middle of a
 * sentence. One error can match several tests, so the order of the checks decides its class.
 */
#include "app/certchecks/failure_texts.h"

#include <curl/curl.h>

#include <cerrno>

#include "base/utf8.h"
#include "l10n/lang.h"
#include "l10n/phrase.h"
#include "platform/egress/policy.h"
#include "platform/libcurl/get.h"
#include "platform/network/fault.h"
#include "platform/rootstores/errors.h"
#include "platform/tlsprobe/errors.h"

namespace dravo::app {

namespace {

using network::Fault;

bool Faulted(const l10n::Error& error, Fault fault) { return network::HasFault(error, fault); }

// The root-store downloads fail with the transfer library's codes rather than faults.
bool TransferFailed(const l10n::Error& error, std::initializer_list<CURLcode> codes) {
  // Only an error that carries a TransportFailure can match, so faults from the host probes fall
  // through to the other tests.
  const auto* failure = error.Find<libcurl::TransportFailure>();
  if (failure == nullptr) return false;
  for (CURLcode code : codes) {
    if (failure->code == code) return true;
  }
  return false;
}

bool ErrnoIn(const l10n::Error& error, std::initializer_list<int> numbers) {
  const int found = error.Errno();
  for (int n : numbers) {
    if (found == n) return true;
  }
  return false;
}

}  // namespace

// The first match wins, and the timeout test comes late: an error with both a lookup fault and a
// timeout counts as kDns.
FailureClass ClassifyFailure(const l10n::Error& error) {
  if (l10n::IsCanceled(error)) return FailureClass::kCanceled;
  // Tested before the lookup faults, so an error marked with both blames the proxy and not the
  // host's name.
  if (Faulted(error, Fault::kProxy)) return FailureClass::kProxy;
  if (Faulted(error, Fault::kLookup) || Faulted(error, Fault::kNoSuchHost) ||
      TransferFailed(error, {CURLE_COULDNT_RESOLVE_HOST})) {
    return FailureClass::kDns;
  }
  if (ErrnoIn(error, {ECONNREFUSED})) return FailureClass::kRefused;
  if (ErrnoIn(error, {ECONNRESET}) || Faulted(error, Fault::kEarlyEnd)) {
    return FailureClass::kReset;
  }
  if (ErrnoIn(error, {ENETUNREACH, EHOSTUNREACH, ENETDOWN, EHOSTDOWN})) {
    return FailureClass::kNoRoute;
  }
  if (error.Is(tlsprobe::kConnectionWithoutTls) || Faulted(error, Fault::kNotTls)) {
    return FailureClass::kNotTls;
  }
  if (Faulted(error, Fault::kTlsAlert)) return FailureClass::kTlsAlert;
  if (Faulted(error, Fault::kCertificate)) return FailureClass::kCertificate;
  // Cancellation has already returned above, so a ContextEnd still found here counts as a timeout.
  if (error.Find<l10n::ContextEnd>() != nullptr || Faulted(error, Fault::kTimeout) ||
      ErrnoIn(error, {ETIMEDOUT}) || TransferFailed(error, {CURLE_OPERATION_TIMEDOUT})) {
    return FailureClass::kTimeout;
  }
  return FailureClass::kOther;
}

// The hint carries the raw error message beside the localized text. Cancellation, a timeout, an
// answer without TLS, a host without addresses and a denied connection leave it empty.
HostFailureText HostFailure(const l10n::Error& error, std::chrono::milliseconds limit) {
  // A denial explains itself, so its own message is used and the error is not classified.
  if (const auto* denied = error.Find<egress::DeniedError>()) {
    return {l10n::Sentence(denied->Message()), {}};
  }
  const std::string hint = error.Message();
  switch (ClassifyFailure(error)) {
    case FailureClass::kCanceled:
      return {l10n::T("core.certerrors.host.canceled"), {}};
    case FailureClass::kTimeout: {
      // The cast drops fractions: a limit of 7500 ms is given as 7 seconds.
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
      return {l10n::T("core.certerrors.host.timeout", {{"seconds", seconds}}), {}};
    }
    case FailureClass::kDns:
      return {l10n::T("core.certerrors.host.dns"), hint};
    case FailureClass::kNoRoute:
      return {l10n::T("core.certerrors.host.no-route"), hint};
    case FailureClass::kRefused:
      return {l10n::T("core.certerrors.host.refused"), hint};
    case FailureClass::kReset:
      return {l10n::T("core.certerrors.host.reset"), hint};
    case FailureClass::kProxy:
      return {l10n::T("core.certerrors.host.proxy"), hint};
    case FailureClass::kNotTls:
      return {l10n::T("core.certerrors.host.not-tls"), {}};
    case FailureClass::kTlsAlert:
      return {l10n::T("core.certerrors.host.tls-alert"), hint};
    case FailureClass::kCertificate:
      return {l10n::T("core.certerrors.host.certificate"), hint};
    case FailureClass::kOther:
      // This error has no class of its own, so it is picked out from the rest here.
      if (error.Is(tlsprobe::kHostNoAddresses)) {
        return {l10n::T("core.certerrors.host.no-addresses"), {}};
      }
      return {l10n::T("core.certerrors.host.other"), hint};
  }
  // Each class that ClassifyFailure returns has a case above; this gives the function a result on
  // the remaining path.
  return {l10n::T("core.certerrors.host.other"), hint};
}

// The flag beside the text tells MissingStore whether to add the no-copy wording. It is false for
// a bad status, a bad format, cancellation and TLS failures, and true otherwise.
StoreFailureText StoreFailure(const l10n::Error& error) {
  // Status and format errors are looked for before classifying, because their code or details
  // belong in the text.
  if (const auto* status = error.Find<rootstores::StatusError>()) {
    return {l10n::T("core.certerrors.store.status", {{"code", std::to_string(status->code)}}),
            false};
  }
  if (const auto* format = error.Find<rootstores::FormatError>()) {
    return {l10n::T("core.certerrors.store.format", {{"details", format->err.Message()}}), false};
  }
  // The root-store client tells a proxy it could not reach from the network behind it.
  if (libcurl::IsProxyFailure(error)) return {l10n::T("core.certerrors.store.proxy"), true};
  switch (ClassifyFailure(error)) {
    case FailureClass::kCanceled:
      return {l10n::T("core.certerrors.store.canceled"), false};
    case FailureClass::kTimeout:
      return {l10n::T("core.certerrors.store.timeout"), true};
    case FailureClass::kDns:
    case FailureClass::kNoRoute:
      return {l10n::T("core.certerrors.store.offline"), true};
    case FailureClass::kProxy:
      return {l10n::T("core.certerrors.store.proxy"), true};
    case FailureClass::kNotTls:
    case FailureClass::kTlsAlert:
    case FailureClass::kCertificate:
      return {l10n::T("core.certerrors.store.tls"), false};
    // Unlike for hosts, a refused or reset connection gets the same text as an unknown failure.
    case FailureClass::kRefused:
    case FailureClass::kReset:
    case FailureClass::kOther:
      break;
  }
  return {l10n::T("core.certerrors.store.unavailable"), true};
}

// A timeout comes out as the no-copy text with the timeout message inside it, while a bad status
// gives its message alone.
std::string MissingStore(const l10n::Error& error) {
  StoreFailureText text = StoreFailure(error);
  if (!text.copy_used) return text.message;
  return l10n::T("core.certerrors.store.no-copy", {{"error", text.message}});
}

// "Source unavailable" becomes "source unavailable", while empty text and text starting with "DNS"
// or "TLS" come back as they are.
std::string LowerFirst(std::string_view text) {
  if (text.empty() || text.starts_with("DNS") || text.starts_with("TLS")) return std::string(text);
  std::size_t size = 0;
  const char32_t first = base::utf8::Decode(text, 0, size);
  // The replacement character can stand for broken bytes or be a real character of the text. Only
  // broken bytes fail Valid, and such text is returned untouched so that no byte is lost.
  if (first == base::utf8::kReplacement && !base::utf8::Valid(text.substr(0, size))) {
    return std::string(text);
  }
  std::string out;
  base::utf8::Append(out, base::utf8::ToLower(first));
  // `size` is the length of the first character in the input; its lower-case form may take a
  // different number of bytes, so the text is built anew and not changed in place.
  out += text.substr(size);
  return out;
}

}  // namespace dravo::app
