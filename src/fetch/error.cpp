#include "fetch/error.h"

#include "l10n/lang.h"

namespace dravo::fetch {

const l10n::Error kTooManyRedirectsError =
    l10n::Error::Sentinel("platform.fetch.error.too-many-redirects");

std::string Error::Message() const {
  const std::string status_text = std::to_string(status);
  if (code == kPage) return l10n::T("platform.fetch.page");
  if (code == kServer) {
    return l10n::T("platform.fetch.server-did-not-return-document", {{"status", status_text}});
  }
  if (code == kTimeout) {
    return l10n::T("platform.fetch.server-did-not-respond-within", {{"seconds", kTimeoutSeconds}});
  }
  if (code == kNotFound) {
    return l10n::T("platform.fetch.nothing-url-server-responded", {{"status", status_text}});
  }
  if (code == kTooLarge) {
    return l10n::T("platform.fetch.document-larger-than-mb", {{"megabytes", kMaxMegabytes}});
  }
  if (code == kInvalidURL) return l10n::T("platform.fetch.invalid-url");
  if (code == kAuthRequired) {
    return l10n::T("platform.fetch.url-requires-signing-server-responded",
                   {{"status", status_text}});
  }
  if (code == kTooManyRedirects) {
    return l10n::T("platform.fetch.more-than-redirects", {{"count", kMaxRedirects}});
  }
  std::string text = l10n::T("platform.fetch.failed");
  if (err) text += ": " + err->Message();
  return text;
}

l10n::Error Error::ToError() const {
  return l10n::Error::WithDetail<Error>(*this, [](const Error& e) { return e.Message(); });
}

}  // namespace dravo::fetch
