#include "chaosnet/error_reply.h"

#include "domain/traffic/status.h"
#include "httpserver/headers.h"

namespace dravo::chaosnet {

std::string_view ReasonPhrase(int status) {
  if (status < 400 || status > 599) return {};
  return traffic::RegisteredReasonPhrase(status);
}

std::string ErrorReply::Body() const {
  std::string body = "Varnholt Dravo chaos: " + std::to_string(status);
  if (auto phrase = ReasonPhrase(status); !phrase.empty()) {
    body += ' ';
    body += phrase;
  }
  return body;
}

std::int64_t ErrorReply::RetryAfterSeconds() const {
  if (status != 429 && status != 503) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(retry_after).count();
}

void ErrorReply::SetHeaders(traffic::Header& header) const {
  httpserver::SetHeader(header, "Content-Type", "text/plain; charset=utf-8");
  httpserver::SetHeader(header, "Content-Length", std::to_string(Body().size()));
  httpserver::SetHeader(header, "X-Content-Type-Options", "nosniff");
  if (std::int64_t seconds = RetryAfterSeconds(); seconds >= 1) {
    httpserver::SetHeader(header, "Retry-After", std::to_string(seconds));
  }
}

}  // namespace dravo::chaosnet
