#pragma once

// Who may talk to the bridge (internal). Every request must name the bridge itself in `Host`
// (so a page of another site that a rebinding name points at is refused), must come from the
// bridge's own page when it says where it comes from (`Origin`; the WebSocket handshake must say
// it), and must carry the per-launch token: in the query parameter "token" (the first page load,
// or a client that is not a page), or in the cookie that such a load sets (HttpOnly,
// SameSite=Strict, so neither scripts nor requests started by other sites get it). Cookies are
// not kept apart by port, so the token is made anew for every launch.

#include <cstdint>
#include <string>
#include <string_view>

namespace dravo::bridge {

inline constexpr std::string_view kTokenParameter = "token";
inline constexpr std::string_view kTokenCookie = "dravo-token";
inline constexpr std::string_view kSocketPath = "/bridge";

struct Request {
  std::string_view host;
  std::string_view origin;  // empty when absent
  bool has_origin = false;
  std::string_view target;  // path and query as sent
  std::string_view cookie;  // the Cookie header, empty when absent
  bool websocket = false;
};

struct Verdict {
  enum class Refusal { kNone, kHost, kOrigin, kToken };
  Refusal refusal = Refusal::kNone;
  // The request carried the token in its query: the reply sets the cookie.
  bool set_cookie = false;
  std::string path;  // the target without its query

  bool allowed() const { return refusal == Refusal::kNone; }
};

class Access {
 public:
  Access(std::uint16_t port, std::string token);

  Verdict Check(const Request& request) const;
  const std::string& host() const { return host_; }
  const std::string& origin() const { return origin_; }
  const std::string& token() const { return token_; }
  // The Set-Cookie value that lets the page's later requests carry the token.
  std::string Cookie() const;

 private:
  bool Matches(std::string_view candidate) const;

  std::string host_;
  std::string origin_;
  std::string token_;
};

}  // namespace dravo::bridge
