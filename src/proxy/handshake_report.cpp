#include "proxy/handshake_report.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <optional>

namespace dravo::proxy {

bool HandshakeReports::Due(std::string_view client_host, std::string_view host,
                           Clock::time_point now) {
  std::string key = std::string(client_host) + " " + std::string(host);
  std::lock_guard lock(mu_);
  if (auto found = last_.find(key); found != last_.end() && now - found->second < kInterval) {
    return false;
  }
  if (last_.size() >= kMaxKeys) {
    std::erase_if(last_, [&](const auto& entry) { return now - entry.second >= kInterval; });
  }
  if (last_.size() >= kMaxKeys) last_.clear();
  last_[key] = now;
  return true;
}

std::string AlertWords(int alert) {
  switch (alert) {
    case SSL_AD_CLOSE_NOTIFY:
      return "close notify";
    case SSL_AD_UNEXPECTED_MESSAGE:
      return "unexpected message";
    case SSL_AD_BAD_RECORD_MAC:
      return "bad record mac";
    case SSL_AD_RECORD_OVERFLOW:
      return "record overflow";
    case SSL_AD_DECOMPRESSION_FAILURE:
      return "decompression failure";
    case SSL_AD_HANDSHAKE_FAILURE:
      return "handshake failure";
    case SSL_AD_BAD_CERTIFICATE:
      return "bad certificate";
    case SSL_AD_UNSUPPORTED_CERTIFICATE:
      return "unsupported certificate";
    case SSL_AD_CERTIFICATE_REVOKED:
      return "revoked certificate";
    case SSL_AD_CERTIFICATE_EXPIRED:
      return "expired certificate";
    case SSL_AD_CERTIFICATE_UNKNOWN:
      return "unknown certificate";
    case SSL_AD_ILLEGAL_PARAMETER:
      return "illegal parameter";
    case SSL_AD_UNKNOWN_CA:
      return "unknown certificate authority";
    case SSL_AD_ACCESS_DENIED:
      return "access denied";
    case SSL_AD_DECODE_ERROR:
      return "error decoding message";
    case SSL_AD_DECRYPT_ERROR:
      return "error decrypting message";
    case SSL_AD_PROTOCOL_VERSION:
      return "protocol version not supported";
    case SSL_AD_INSUFFICIENT_SECURITY:
      return "insufficient security level";
    case SSL_AD_INTERNAL_ERROR:
      return "internal error";
    case SSL_AD_INAPPROPRIATE_FALLBACK:
      return "inappropriate fallback";
    case SSL_AD_USER_CANCELLED:
      return "user canceled";
    case SSL_AD_NO_RENEGOTIATION:
      return "no renegotiation";
    case SSL_AD_MISSING_EXTENSION:
      return "missing extension";
    case SSL_AD_UNSUPPORTED_EXTENSION:
      return "unsupported extension";
    case SSL_AD_UNRECOGNIZED_NAME:
      return "unrecognized name";
    case SSL_AD_BAD_CERTIFICATE_STATUS_RESPONSE:
      return "bad certificate status response";
    case SSL_AD_UNKNOWN_PSK_IDENTITY:
      return "unknown PSK identity";
    case SSL_AD_CERTIFICATE_REQUIRED:
      return "certificate required";
    case SSL_AD_NO_APPLICATION_PROTOCOL:
      return "no application protocol";
    default:
      return "alert(" + std::to_string(alert) + ")";
  }
}

namespace {

// OpenSSL reports an alert received from the peer as a reason offset by SSL_AD_REASON_OFFSET.
std::optional<int> ReceivedAlert(const error_code& error) {
  if (error.category() != asio::error::get_ssl_category()) return std::nullopt;
  int reason = ERR_GET_REASON(static_cast<unsigned long>(error.value()));
  if (reason > SSL_AD_REASON_OFFSET && reason < SSL_AD_REASON_OFFSET + 256) {
    return reason - SSL_AD_REASON_OFFSET;
  }
  return std::nullopt;
}

bool NotTLS(const error_code& error) {
  if (error.category() != asio::error::get_ssl_category()) return false;
  switch (ERR_GET_REASON(static_cast<unsigned long>(error.value()))) {
    case SSL_R_HTTP_REQUEST:
    case SSL_R_HTTPS_PROXY_REQUEST:
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_UNEXPECTED_RECORD:
      return true;
    default:
      return false;
  }
}

}  // namespace

l10n::Phrase DescribeHandshakeError(const error_code& error, bool timed_out) {
  if (auto alert = ReceivedAlert(error)) {
    return l10n::Phrase::New("proxy.handshake.rejected", {{"reason", AlertWords(*alert)}});
  }
  if (error == asio::error::eof || error == ssl::error::stream_truncated ||
      error == asio::error::connection_reset || error == asio::error::broken_pipe) {
    return l10n::Phrase::New("proxy.handshake.closed");
  }
  if (timed_out || error == asio::error::timed_out || error == beast::error::timeout) {
    return l10n::Phrase::New("proxy.handshake.timeout");
  }
  if (NotTLS(error)) return l10n::Phrase::New("proxy.handshake.not-tls");
  return l10n::Phrase::New("proxy.handshake.other", {{"error", error.message()}});
}

}  // namespace dravo::proxy
