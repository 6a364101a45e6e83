#include "domain/apiclient/request.h"

#include <array>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/apiclient/errors.h"

namespace dravo::apiclient {

namespace {

constexpr std::array<std::string_view, 9> kKnownMethods = {
    "GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS", "TRACE", "CONNECT"};

// clang-format off
constexpr std::array<std::string_view, 25> kTechnicalHeaders = {
    "accept", "accept-charset", "accept-encoding", "accept-language", "cache-control",
    "connection", "content-length", "content-type", "date", "dnt", "expect", "host",
    "if-match", "if-modified-since", "if-none-match", "origin", "pragma", "range", "referer",
    "te", "trailer", "transfer-encoding", "upgrade", "upgrade-insecure-requests", "via",
};
// clang-format on

template <std::size_t N>
bool Among(const std::array<std::string_view, N>& table, std::string_view word) {
  for (std::string_view entry : table) {
    if (entry == word) return true;
  }
  return false;
}

}  // namespace

Request NewRequest(RequestID id, std::string name) {
  Request request;
  request.id = std::move(id);
  request.name = std::move(name);
  request.method = "GET";
  request.body.mode = kBodyNone;
  request.auth.type = kAuthNone;
  request.settings = Settings{kDefaultTimeoutMs, true, false};
  return request;
}

Request Normalize(Request request) {
  request.name = std::string(base::TrimSpace(request.name));
  request.url = std::string(base::TrimSpace(request.url));
  request.method = base::utf8::ToUpper(base::TrimSpace(request.method));
  if (request.method.empty()) request.method = "GET";
  if (request.body.mode.empty()) request.body.mode = kBodyNone;
  if (request.auth.type.empty()) request.auth.type = kAuthNone;
  for (Capture& capture : request.captures) capture = Normalize(std::move(capture));
  if (request.settings.timeout_ms <= 0) request.settings.timeout_ms = kDefaultTimeoutMs;
  return request;
}

l10n::Result<void> ValidateName(std::string_view name) {
  std::string_view trimmed = base::TrimSpace(name);
  if (trimmed.empty()) return std::unexpected(kNameEmpty);
  if (base::utf8::Count(trimmed) > static_cast<std::size_t>(kMaxNameLength)) {
    return std::unexpected(kNameLong);
  }
  return {};
}

bool IsKnownMethod(std::string_view method) {
  return Among(kKnownMethods, base::utf8::ToUpper(method));
}

l10n::Result<void> Validate(const Request& request) {
  if (auto valid = ValidateName(request.name); !valid) return valid;
  if (!IsKnownMethod(request.method)) return std::unexpected(kMethodInvalid);
  return {};
}

l10n::Result<void> ValidateForSending(const Request& request) {
  if (!IsKnownMethod(request.method)) return std::unexpected(kMethodInvalid);
  if (base::TrimSpace(request.url).empty()) return std::unexpected(kURLEmpty);
  return {};
}

std::vector<KeyValue> EnabledPairs(const std::vector<KeyValue>& pairs) {
  std::vector<KeyValue> sent;
  for (const KeyValue& pair : pairs) {
    if (pair.enabled && !base::TrimSpace(pair.key).empty()) sent.push_back(pair);
  }
  return sent;
}

bool TechnicalHeader(std::string_view name) {
  std::string lower = base::utf8::ToLower(base::TrimSpace(name));
  return lower.starts_with("sec-") || Among(kTechnicalHeaders, lower);
}

}  // namespace dravo::apiclient
