#include "domain/traffic/status.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace dravo::traffic {
namespace {

// Ordered by code.
constexpr std::array<std::pair<int, std::string_view>, 64> kReasons = {
    {{100, "Continue"},
     {101, "Switching Protocols"},
     {102, "Processing"},
     {200, "OK"},
     {201, "Created"},
     {202, "Accepted"},
     {203, "Non-Authoritative Information"},
     {204, "No Content"},
     {205, "Reset Content"},
     {206, "Partial Content"},
     {207, "Multi-Status"},
     {208, "Already Reported"},
     {226, "IM Used"},
     {300, "Multiple Choices"},
     {301, "Moved Permanently"},
     {302, "Found"},
     {303, "See Other"},
     {304, "Not Modified"},
     {305, "Use Proxy"},
     {307, "Temporary Redirect"},
     {308, "Permanent Redirect"},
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
     {413, "Payload Too Large"},
     {414, "URI Too Long"},
     {415, "Unsupported Media Type"},
     {416, "Range Not Satisfiable"},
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
     {444, "Connection Closed Without Response"},
     {451, "Unavailable For Legal Reasons"},
     {499, "Client Closed Request"},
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
     {599, "Network Connect Timeout Error"}}};

}  // namespace

std::string_view StandardReasonPhrase(int status) {
  auto found = std::lower_bound(kReasons.begin(), kReasons.end(), status,
                                [](const auto& row, int code) { return row.first < code; });
  if (found != kReasons.end() && found->first == status) return found->second;
  return {};
}

namespace {

// Codes whose phrase the views show but status lines leave out, as the HTTP libraries the peers
// use do not know them.
bool OnStatusLine(int status) { return status != 418 && status != 425; }

// Codes some servers use on their own, outside the registry.
bool Registered(int status) { return status != 444 && status != 499 && status != 599; }

}  // namespace

std::string_view RegisteredReasonPhrase(int status) {
  return Registered(status) ? StandardReasonPhrase(status) : std::string_view();
}

std::string ReasonPhrase(int status) {
  auto phrase = StandardReasonPhrase(status);
  if (!phrase.empty() && OnStatusLine(status)) return std::string(phrase);
  return "status code " + std::to_string(status);
}

}  // namespace dravo::traffic
