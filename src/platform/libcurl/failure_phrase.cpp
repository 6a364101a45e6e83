#include "platform/libcurl/failure_phrase.h"

#include <curl/curl.h>

#include <cerrno>
#include <string>

namespace dravo::libcurl {

l10n::Phrase HeadersTooLarge(std::int64_t limit) {
  return l10n::Phrase::New(std::string(kHeadersTooLargeKey), {{"kilobytes", limit / 1024}});
}

l10n::Phrase FailurePhrase(int code, int os_errno, std::string_view detail) {
  auto phrase = [](std::string_view name) {
    return l10n::Phrase::New("platform.libcurl.failure." + std::string(name));
  };
  switch (static_cast<CURLcode>(code)) {
    case CURLE_COULDNT_CONNECT:
      if (os_errno == ECONNREFUSED) return phrase("refused");
      if (os_errno == ENETUNREACH || os_errno == EHOSTUNREACH || os_errno == ENETDOWN ||
          os_errno == EHOSTDOWN) {
        return phrase("unreachable");
      }
      if (os_errno == ETIMEDOUT) return phrase("connect-timeout");
      return phrase("connect");
    case CURLE_COULDNT_RESOLVE_HOST:
      return phrase("host-not-found");
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return phrase("proxy");
    case CURLE_SEND_ERROR:
      return phrase(os_errno == ECONNRESET || os_errno == EPIPE ? "reset" : "send");
    case CURLE_RECV_ERROR:
      // The library reports a head over its limit as a failed read, told only by its text.
      if (detail.starts_with("Too large response headers")) return HeadersTooLarge(kMaxHeadBytes);
      return phrase(os_errno == ECONNRESET ? "reset" : "receive");
    case CURLE_GOT_NOTHING:
      return phrase("empty-reply");
    case CURLE_PARTIAL_FILE:
      return phrase("partial-body");
    case CURLE_WEIRD_SERVER_REPLY:
      return phrase("not-http");
    case CURLE_UNSUPPORTED_PROTOCOL:
      return phrase("scheme");
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return phrase("http2");
    case CURLE_SSL_CONNECT_ERROR:
      return phrase("tls");
    case CURLE_PEER_FAILED_VERIFICATION:
      return phrase("certificate");
    case CURLE_SSL_CACERT_BADFILE:
      return phrase("trust-store");
    case CURLE_OPERATION_TIMEDOUT:
      return phrase("timeout");
    case CURLE_BAD_CONTENT_ENCODING:
      return phrase("content-encoding");
    case CURLE_FILESIZE_EXCEEDED:
      return phrase("too-large");
    case CURLE_TOO_MANY_REDIRECTS:
      return phrase("redirects");
    case CURLE_URL_MALFORMAT:
      return phrase("address");
    case CURLE_OUT_OF_MEMORY:
      return phrase("memory");
    default:
      return l10n::Phrase::New("platform.libcurl.failure.other", {{"code", code}});
  }
}

l10n::Phrase AddressPhrase(int code) {
  auto phrase = [](std::string_view name) {
    return l10n::Phrase::New("platform.libcurl.address." + std::string(name));
  };
  switch (static_cast<CURLUcode>(code)) {
    case CURLUE_BAD_PORT_NUMBER:
      return phrase("port");
    case CURLUE_BAD_HOSTNAME:
    case CURLUE_BAD_IPV6:
      return phrase("host");
    case CURLUE_BAD_USER:
    case CURLUE_BAD_PASSWORD:
    case CURLUE_BAD_LOGIN:
      return phrase("user");
    default:
      return l10n::Phrase::New("platform.libcurl.failure.address");
  }
}

l10n::Error FailureError(int code, int os_errno, std::string_view detail) {
  const l10n::Phrase phrase = FailurePhrase(code, os_errno, detail);
  return l10n::Error::New(phrase.key(), phrase.args());
}

}  // namespace dravo::libcurl
