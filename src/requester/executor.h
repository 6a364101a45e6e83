#pragma once

// The one sender of the requests the program makes itself (the API client, chain attempts,
// monitors): a request of the API client model goes out over a fresh connection and comes back
// as one exchange of origin "client" with phase timings, or as a failed exchange whose phrase
// says why in the user's language. Nothing is stored here: response bodies beyond the body
// limit go to the caller's spool, and the caller stores the exchange.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "domain/apiclient/environment.h"
#include "domain/apiclient/request.h"
#include "domain/traffic/exchange.h"
#include "l10n/error.h"
#include "platform/capture/spool.h"
#include "requester/lookup.h"

namespace dravo::egress {
class Policy;
}

namespace dravo::requester {

inline constexpr std::int64_t kDefaultBodyLimit = 5 * 1024 * 1024;
inline constexpr int kMaxRequests = 10;  // the first request and nine redirects

struct Result {
  traffic::Exchange exchange;
  // Placeholders no variable or dynamic value filled; unique, ascending. The request was sent
  // with them as written.
  std::vector<std::string> missing;
  // Not-after of the leaf certificate of the connection that gave the final answer; zero for
  // plain HTTP and without an answer.
  base::Time certificate_expires{};
  // Set when a send without answer could not reach the host: the host name without port.
  std::string unreached_host;
};

// Immutable once built, so any number of threads may send through one executor; every send has
// its own handle, connections and capture.
class Executor {
 public:
  // That user agent, a body limit of 5 MiB, the system clock and resolver, no egress policy.
  explicit Executor(std::string user_agent);

  Executor WithBodyLimit(std::int64_t bytes) const;
  Executor WithEgress(std::shared_ptr<const egress::Policy> policy) const;
  Executor WithResolver(Resolver resolver) const;
  const std::shared_ptr<const egress::Policy>& Egress() const { return egress_; }
  const std::string& UserAgent() const { return user_agent_; }

  // Builds and sends. The error is set only when the request cannot be built; every failure
  // after that is a failed exchange. `spool` may be null.
  l10n::Result<Result> Execute(const base::Context& ctx, const apiclient::Request& request,
                               const std::vector<apiclient::Variable>& variables,
                               std::shared_ptr<capture::Spool> spool) const;

  // The names a send would leave unresolved; a build failure is the error.
  l10n::Result<std::vector<std::string>> MissingVariables(
      const std::vector<apiclient::Variable>& variables, const apiclient::Request& request) const;

 private:
  std::string user_agent_;
  std::int64_t max_body_ = kDefaultBodyLimit;
  std::function<base::Time()> now_;
  std::shared_ptr<const egress::Policy> egress_;
  Resolver resolver_;
};

}  // namespace dravo::requester
