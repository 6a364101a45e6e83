#include "proxy/upstream_error.h"

namespace dravo::proxy {

l10n::Phrase DescribeUpstreamError(const l10n::Error& error) {
  if (const NetFailure* f = error.Find<NetFailure>()) {
    switch (f->kind) {
      case NetFailure::Kind::kCertificate:
        return l10n::Phrase::New("proxy.failure.untrusted-certificate");
      case NetFailure::Kind::kResolve:
        return l10n::Phrase::New("proxy.host-not-found", {{"host", f->host}});
      case NetFailure::Kind::kTimeout:
        return l10n::Phrase::New("proxy.failure.timeout");
      case NetFailure::Kind::kNetwork:
        return l10n::Phrase::New("proxy.connect-server", {{"error", f->detail}});
      default:
        break;
    }
  }
  return l10n::Phrase::Literal(error.Message());
}

l10n::Phrase DescribeBodyError(const l10n::Error& error) {
  if (const NetFailure* f = error.Find<NetFailure>(); f && f->kind == NetFailure::Kind::kNetwork) {
    return l10n::Phrase::New("proxy.failure.body-broke-off", {{"error", f->detail}});
  }
  return DescribeUpstreamError(error);
}

}  // namespace dravo::proxy
