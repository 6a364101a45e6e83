#pragma once

// The control interface of a serving run under /v1/ on the loopback address. Every request must
// name the loopback with the control port in Host (so a rebinding name is refused), must carry
// no Origin (browsers always send one; the interface is for scripts), and must carry the run's
// bearer token, compared in constant time after a length check. The token is never logged.
//
//   GET /v1/status, GET /v1/report, POST /v1/stop,
//   GET|PUT /v1/mocks {"enabled":bool}, GET|PUT|DELETE /v1/active-case {"name":"…"}
//
// Every answer is one compact JSON value and a line feed; failures are {"error":{"code",
// "message", "suggestion"?, "available"?}}.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/time.h"

namespace dravo::dravomocks {

class Headless;

inline constexpr std::size_t kMaxControlBody = 65536;

struct ControlRequest {
  std::string method;
  std::string path;  // without the query
  std::string host;  // the Host header
  std::string origin;
  std::string authorization;
  std::string body;
  bool body_too_large = false;  // more than kMaxControlBody bytes came
};

struct ControlAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Run once the answer has been sent (the stop request's own stop).
  std::function<void()> after;
};

// Whether the Host header names the loopback with the control port.
bool ControlHostAllowed(std::string_view host, std::string_view port);
// Whether the Authorization header carries the token.
bool ControlAuthorized(std::string_view authorization, std::string_view token);

class ControlAPI {
 public:
  struct Deps {
    Headless* headless = nullptr;
    std::string token;
    std::string port;  // the listener's own port, decimal
    std::function<void(std::string reason)> stop;
    std::function<base::Time()> now;
    std::string version;
  };
  explicit ControlAPI(Deps deps) : deps_(std::move(deps)) {}
  // The port is known once the listener is bound, before any request is served.
  void SetPort(std::string port) { deps_.port = std::move(port); }

  // The refusal of a request that fails the Host, Origin or token check; its body is not read.
  std::optional<ControlAnswer> Refuse(const ControlRequest& request) const;
  ControlAnswer Handle(const base::Context& ctx, const ControlRequest& request);

 private:
  ControlAnswer Status();
  ControlAnswer Report();
  ControlAnswer Mocks(const ControlRequest& request);
  ControlAnswer ActiveCase(const base::Context& ctx, const ControlRequest& request);
  ControlAnswer CurrentCase();

  Deps deps_;
};

}  // namespace dravo::dravomocks
