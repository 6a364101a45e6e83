#include "requester/failure.h"

#include <cerrno>

#include "platform/egress/policy.h"
#include "platform/libcurl/failure_phrase.h"

namespace dravo::requester {

namespace {

using Kind = HopOutcome::Kind;

std::string OperationName(std::string method) {
  for (std::size_t i = 1; i < method.size(); ++i) {
    if (method[i] >= 'A' && method[i] <= 'Z') method[i] = static_cast<char>(method[i] - 'A' + 'a');
  }
  return method;
}

// A failed connect, read, write or handshake: the catalogue's phrase for it after "couldn't
// connect to the server", unless the connection demonstrably worked: the answer began, or its
// head outgrew the limit. The phrase's key goes along for whoever files failures by cause, and
// for rendering it again in the language it is read in.
l10n::Phrase NetworkFailure(const HopOutcome& hop) {
  if (!hop.phrase) return l10n::Phrase::New(std::string(kConnectServer), {{"error", hop.error}});
  if (hop.status > 0 || hop.phrase->key() == libcurl::kHeadersTooLargeKey) return *hop.phrase;
  // The inner phrase's own arguments go along, so that `error` can be rendered again from
  // `reason` in another language.
  l10n::Args args = hop.phrase->args();
  args.insert_or_assign("error", hop.phrase->text());
  args.insert_or_assign("reason", hop.phrase->key());
  return l10n::Phrase::New(std::string(kConnectServer), args);
}

}  // namespace

std::string WithoutPassword(std::string url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const std::size_t authority_end = url.find_first_of("/?#", scheme + 3);
  const std::size_t at = url.rfind('@', authority_end);
  if (at == std::string::npos || at < scheme + 3) return url;
  const std::size_t colon = url.find(':', scheme + 3);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + "***" + url.substr(at);
}

l10n::Phrase Describe(const base::Context& caller, const SendFailure& failure,
                      std::int64_t timeout_ms) {
  if (caller.Cancelled()) return l10n::Phrase::New("requester.error.request-canceled");
  if (failure.hop.kind == Kind::kDenied && failure.hop.denied) {
    if (const auto* denied = failure.hop.denied->Find<egress::DeniedError>()) {
      return denied->Phrase();
    }
    return l10n::PhraseOf(*failure.hop.denied);
  }
  if (failure.hop.kind == Kind::kCertificate) {
    return l10n::Phrase::New("requester.untrusted-certificate");
  }
  if (failure.lookup != SendFailure::Lookup::kNone) {
    return l10n::Phrase::New("requester.host-not-found", {{"host", failure.host}});
  }
  if (failure.hop.kind == Kind::kTimeout || caller.Expired()) {
    // Once the status came, the server had responded: the rest of its answer did not.
    return l10n::Phrase::New(failure.hop.status > 0 ? "requester.answer-stalled"
                                                    : "requester.server-did-not-respond-within",
                             {{"milliseconds", timeout_ms}});
  }
  if (failure.hop.kind == Kind::kNetwork) return NetworkFailure(failure.hop);
  // The library's other failures in the catalogue's words: the connection may well have worked.
  if (failure.hop.phrase) return *failure.hop.phrase;
  return l10n::Phrase::Literal(OperationName(failure.method) + " \"" + failure.url +
                               "\": " + failure.hop.error);
}

std::string UnreachedHost(const base::Context& caller, const SendFailure& failure) {
  if (failure.connected || failure.hop.connected || caller.Done()) return "";
  if (failure.hop.kind == Kind::kDenied) return "";
  if (failure.hop.os_errno == ECONNREFUSED || failure.hop.os_errno == ECONNRESET) return "";
  if (failure.lookup == SendFailure::Lookup::kNotFound) return "";
  if (failure.lookup == SendFailure::Lookup::kFailed) return failure.host;
  const bool started = failure.lookup_started || !base::IsZero(failure.hop.connect_start);
  return started ? failure.host : "";
}

}  // namespace dravo::requester
