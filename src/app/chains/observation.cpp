#include "app/chains/observation.h"

#include <chrono>
#include <string>
#include <variant>

#include "requester/failure.h"

namespace dravo::app {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool Has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The transfer library's failures, in the catalogue's words.
constexpr std::string_view kTransferFailure = "platform.libcurl.failure.";

uptime::Cause TransferCause(std::string_view name) {
  if (name == "tls" || name == "certificate" || name == "trust-store") {
    return std::string(uptime::kCauseTLS);
  }
  if (name == "host-not-found") return std::string(uptime::kCauseDNS);
  if (name == "timeout" || name == "connect-timeout") return std::string(uptime::kCauseTimeout);
  // A connection refused, broken or cut short.
  for (std::string_view broken : {"refused", "reset", "connect", "unreachable", "send", "receive",
                                  "empty-reply", "partial-body", "http2", "headers-too-large"}) {
    if (name == broken) return std::string(uptime::kCauseRefused);
  }
  return std::string(uptime::kCauseUnknown);
}

}  // namespace

uptime::Cause LiteralCause(std::string_view text) {
  const std::string lower = Lower(text);
  if (Has(lower, "tls:") || Has(lower, "x509:")) return std::string(uptime::kCauseTLS);
  if (Has(lower, "refused") || Has(lower, "reset by peer") || Has(lower, "eof")) {
    return std::string(uptime::kCauseRefused);
  }
  if (Has(lower, "timeout") || Has(lower, "deadline exceeded")) {
    return std::string(uptime::kCauseTimeout);
  }
  return std::string(uptime::kCauseUnknown);
}

uptime::Cause FailureCause(const l10n::Phrase& failure) {
  const std::string& key = failure.key();
  if (key.empty()) return LiteralCause(failure.text());
  if (key == requester::kConnectServer) {
    // What failed, where the catalogue named it; older failures tell only by their text.
    if (const auto reason = failure.args().find("reason"); reason != failure.args().end()) {
      const auto* name = std::get_if<std::string>(&reason->second.value());
      if (name != nullptr && name->starts_with(kTransferFailure)) {
        return TransferCause(std::string_view(*name).substr(kTransferFailure.size()));
      }
    }
    return std::string(Has(failure.String(), "tls:") ? uptime::kCauseTLS : uptime::kCauseRefused);
  }
  if (key.starts_with(kTransferFailure)) return TransferCause(key.substr(kTransferFailure.size()));
  if (key == "requester.host-not-found") return std::string(uptime::kCauseDNS);
  if (key == "requester.untrusted-certificate") return std::string(uptime::kCauseTLS);
  if (key == "requester.error.request-canceled") return std::string(uptime::kCauseUnknown);
  if (key == "requester.server-did-not-respond-within" || key == "requester.answer-stalled") {
    return std::string(uptime::kCauseTimeout);
  }
  if (key.starts_with("platform.egress.")) return std::string(uptime::kCauseDenied);
  if (key.starts_with("requester.error.")) return std::string(uptime::kCauseNotSent);
  return std::string(uptime::kCauseUnknown);
}

uptime::Observation ObservationOf(base::Time at, const requester::Result& result) {
  using std::chrono::nanoseconds;
  const traffic::Exchange& exchange = result.exchange;
  uptime::Observation o;
  o.at = at;
  o.timing = {.dns = nanoseconds(exchange.timing.dns),
              .connect = nanoseconds(exchange.timing.connect),
              .tls = nanoseconds(exchange.timing.tls),
              .time_to_first_byte = nanoseconds(exchange.timing.time_to_first_byte),
              .total = nanoseconds(exchange.timing.total)};
  o.certificate_expires = result.certificate_expires;
  o.server = exchange.server.address;
  o.size = exchange.ResponseSize();
  if (!result.missing.empty()) {
    std::string names;
    for (const std::string& name : result.missing) {
      if (!names.empty()) names += ", ";
      names += name;
    }
    o.failure = l10n::Phrase::New("core.monitoring.failure.missing-variables", {{"names", names}});
    o.cause = std::string(uptime::kCauseNotSent);
  } else if (exchange.failure) {
    o.failure = exchange.failure->message;
    o.cause = FailureCause(exchange.failure->message);
    o.unreached_host = result.unreached_host;
  }
  if (exchange.response) {
    o.status_code = exchange.response->status_code;
    o.headers = exchange.response->headers;
    o.body = exchange.response->body.inline_bytes;
  }
  return o;
}

}  // namespace dravo::app
