#pragma once

// Breakpoint holds carried out through the owner's pause callback (internal): the head of the
// body is read for display, the owner decides on a thread of the hold's own, and the decision is
// applied to the request or the response in place.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "proxy/hold_step.h"
#include "proxy/options.h"

namespace dravo::guard {
class ClientGuard;
}

namespace dravo::proxy {

// At most this much of a body is offered for editing; one byte more is read to tell.
inline constexpr std::size_t kHoldBodyLimit = 1 << 20;

class PauseHolder final : public Holder {
 public:
  // `lifetime` gives the proxy's lifetime token at the start of each hold.
  PauseHolder(Pauser pause, std::function<std::stop_token()> lifetime,
              const guard::ClientGuard& guard);
  ~PauseHolder() override;

  Task<HoldResult> HoldRequest(IncomingRequest& request, const traffic::ID& id) override;
  Task<HoldResult> HoldResponse(IncomingRequest& request, UpstreamResponse& response,
                                const traffic::ID& id, std::string_view method,
                                std::string_view url) override;

  // Ends every hold still waiting (they abort) and joins their threads; the loops they report
  // to must not run any more.
  void Stop();

 private:
  struct Worker {
    std::jthread thread;
    std::atomic<bool> done{false};
  };

  // Runs the pause callback on a thread of its own, since a hold may last minutes and up to
  // dozens are held at once; the token stops when the client goes or the proxy stops.
  Task<Decision> Decide(Paused paused, std::stop_token client);
  // A stopping proxy holds nothing new: what is under way goes on unchanged.
  bool Stopping() const;
  // Whether an edited URL may replace the request's: it must not lead back to the proxy nor to
  // an address the client may not reach through it.
  bool Allowed(const IncomingRequest& request, const Target& target) const;

  Pauser pause_;
  std::function<std::stop_token()> lifetime_;
  const guard::ClientGuard& guard_;
  std::mutex mu_;
  std::list<std::unique_ptr<Worker>> workers_;
  bool stopped_ = false;
};

}  // namespace dravo::proxy
