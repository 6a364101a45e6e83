#pragma once

// The breakpoint step of forwarding (internal): an exchange held before it goes upstream and
// again before its response goes to the client, then released, perhaps edited, or aborted.

#include <chrono>
#include <string_view>

#include "domain/traffic/id.h"
#include "proxy/exchange_run.h"
#include "proxy/net.h"

namespace dravo::proxy {

// What a hold gave back.
struct HoldResult {
  bool abort = false;
  std::chrono::nanoseconds held{0};
  bool skipped = false;  // nothing was held (the proxy is stopping)
};

// Holds one stage of an exchange until the user decides; edits of the request or the response
// are made in place. The breakpoint behaviour fills it.
class Holder {
 public:
  virtual ~Holder() = default;
  virtual Task<HoldResult> HoldRequest(IncomingRequest& request, const traffic::ID& id) = 0;
  virtual Task<HoldResult> HoldResponse(IncomingRequest& request, UpstreamResponse& response,
                                        const traffic::ID& id, std::string_view method,
                                        std::string_view url) = 0;
};

// Holds nothing.
class NoHold final : public Holder {
 public:
  Task<HoldResult> HoldRequest(IncomingRequest&, const traffic::ID&) override {
    co_return HoldResult{};
  }
  Task<HoldResult> HoldResponse(IncomingRequest&, UpstreamResponse&, const traffic::ID&,
                                std::string_view, std::string_view) override {
    co_return HoldResult{};
  }
};

class HoldStep {
 public:
  explicit HoldStep(Holder& holder) : holder_(holder) {}

  // Holds the request; false when it was aborted there, and the client got its answer. The
  // record then takes the request as it was released.
  Task<bool> Request(ExchangeRun& run, IncomingRequest& request);
  // Holds the response before any of it goes to the client; false as above.
  Task<bool> Response(ExchangeRun& run, IncomingRequest& request, UpstreamResponse& response);

 private:
  Task<void> Abort(ExchangeRun& run, std::string_view stage);

  Holder& holder_;
};

}  // namespace dravo::proxy
