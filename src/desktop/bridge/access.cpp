/*
 * Judges a request by comparing its text with strings fixed when Access is built. Check tests
 * host, origin and token in that order and stops at the first failure, so a verdict names one
 * reason. Nothing is remembered between requests.
 */
#include "desktop/bridge/access.h"

#include <openssl/crypto.h>

namespace dravo::bridge {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Calls `each(name, value)` for every `name=value` item of a list split at `separator`.
template <class F>
void ForEachPair(std::string_view list, char separator, F each) {
  while (!list.empty()) {
    // For the last item `end` is npos, and substr then takes all that is left. The list must be
    // emptied in that case, because npos + 1 wraps to 0 and the loop would start over.
    std::size_t end = list.find(separator);
    std::string_view item = Trim(list.substr(0, end));
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    std::size_t eq = item.find('=');
    // An item without "=", such as the x in "token=abc&x", is skipped.
    if (eq == std::string_view::npos) continue;
    each(Trim(item.substr(0, eq)), Trim(item.substr(eq + 1)));
  }
}

}  // namespace

// origin_ is built from host_, so host_ must stay declared before it: members are initialised in
// the order of declaration.
Access::Access(std::uint16_t port, std::string token)
    : host_("127.0.0.1:" + std::to_string(port)),
      origin_("http://" + host_),
      token_(std::move(token)) {}

bool Access::Matches(std::string_view candidate) const {
  // CRYPTO_memcmp takes the same time wherever the bytes differ. It reads token_.size() bytes from
  // both sides, so the lengths must be compared first.
  return candidate.size() == token_.size() &&
         CRYPTO_memcmp(candidate.data(), token_.data(), token_.size()) == 0;
}

Verdict Access::Check(const Request& request) const {
  Verdict v;
  std::string_view target = request.target;
  std::size_t q = target.find('?');
  std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
  // Filled before the checks, so a refusal carries the path too.
  v.path = std::string(target.substr(0, q));

  if (request.host != host_) {
    v.refusal = Verdict::Refusal::kHost;
    return v;
  }
  if ((request.websocket || request.has_origin) && request.origin != origin_) {
    v.refusal = Verdict::Refusal::kOrigin;
    return v;
  }
  bool by_query = false;
  bool by_cookie = false;
  ForEachPair(query, '&', [&](std::string_view name, std::string_view value) {
    // The flag is never reset, so one matching item is enough when the name occurs several times.
    if (name == kTokenParameter && Matches(value)) by_query = true;
  });
  ForEachPair(request.cookie, ';', [&](std::string_view name, std::string_view value) {
    if (name == kTokenCookie && Matches(value)) by_cookie = true;
  });
  if (!by_query && !by_cookie) {
    v.refusal = Verdict::Refusal::kToken;
    return v;
  }
  v.set_cookie = by_query && !by_cookie;
  return v;
}

std::string Access::Cookie() const {
  return std::string(kTokenCookie) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

}  // namespace dravo::bridge
