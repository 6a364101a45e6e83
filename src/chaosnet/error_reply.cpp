#include "chaosnet/error_reply.h"

#include <array>
#include <utility>

#include "httpserver/headers.h"

namespace dravo::chaosnet {
namespace {

constexpr std::array<std::pair<int, std::string_view>, 40> kPhrases = {{
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
}};

}  // namespace

std::string_view ReasonPhrase(int status) {
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return phrase;
  }
  return {};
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
