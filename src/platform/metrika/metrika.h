#pragma once

// The measurement-protocol client of the analytics service: builds one page view, event or
// crash hit, sends it as one POST and reports the service's answer. It knows nothing of consent;
// the caller decides whether a hit may go.

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "l10n/error.h"

namespace dravo::metrika {

// A send stopped by its context.
extern const l10n::Error kCanceled;

// The collection address of the analytics service.
inline constexpr std::string_view kEndpoint = "https://mc.yandex.ru/collect";

// The visit parameters, sent as compact JSON in "params".
struct Visit {
  std::string app = "dravo";
  std::string version;
  std::string channel;
  std::string os;
  std::string os_version;
  std::string arch;
  std::string lang;
};

struct PageView {
  std::string client_id;
  std::string location;
  std::string title;
  Visit visit;
};

struct Event {
  std::string client_id;
  std::string goal;
  std::string location;  // may be empty
  Visit visit;
};

// "ui", "core" or "core-panic".
bool ValidCrashKind(std::string_view kind);

struct Crash {
  std::string client_id;
  std::string kind;
  std::string location;
  Visit visit;
};

// An answer other than 200: the status and the reason in the answer's first HTML comment.
struct ServerError {
  int status = 0;
  std::string reason;  // at most 120 bytes, may be empty
  l10n::Error Error() const;
};

// The trimmed text of the first HTML comment of `body`, cut to 120 bytes; empty without one.
std::string ReasonOf(std::string_view body);

// The parameters of a request in form encoding, keys in ascending order.
std::string FormEncode(std::vector<std::pair<std::string, std::string>> params);

class Client {
 public:
  // An empty endpoint means kEndpoint.
  Client(std::string endpoint, std::string counter, std::string token);

  bool Configured() const { return !counter_.empty() && !token_.empty(); }

  l10n::Result<void> SendPageView(const base::Context& ctx, const PageView& hit) const;
  l10n::Result<void> SendEvent(const base::Context& ctx, const Event& hit) const;
  l10n::Result<void> SendCrash(const base::Context& ctx, const Crash& hit) const;

  // The request address of a hit, checked against the size limits; for tests of the limits.
  l10n::Result<std::string> RequestURL(
      std::string_view client_id, std::string_view params,
      std::vector<std::pair<std::string, std::string>> query) const;

 private:
  l10n::Result<void> Send(const base::Context& ctx, std::string_view client_id,
                          std::string_view params,
                          std::vector<std::pair<std::string, std::string>> query) const;

  std::string endpoint_;
  std::string counter_;
  std::string token_;
};

// A new installation number: a random number from 1 to 2^63 - 1 in decimal.
l10n::Result<std::string> NewClientID();

// An endpoint given in place of the service's for tests: accepted only when it is an http or
// https address of a loopback host (127.0.0.0/8, [::1] or localhost); otherwise empty.
std::string LoopbackEndpoint(std::string_view address);

}  // namespace dravo::metrika
