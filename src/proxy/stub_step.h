#pragma once

// The stub step of forwarding (internal): the responder is asked whether a stub answers the
// request in place of the upstream server, and the answer is served.

#include <optional>

#include "base/work_pool.h"
#include "proxy/exchange_run.h"
#include "proxy/net.h"
#include "proxy/options.h"

namespace dravo::proxy {

// Serves a stub to the client, with the exchange's chaos plan applied to its answer. None: the
// exchange goes upstream after all.
class StubServer {
 public:
  virtual ~StubServer() = default;
  virtual Task<std::optional<ConnectionOutcome>> Serve(ExchangeRun& run, IncomingRequest& request,
                                                       const Stub& stub) = 0;
};

class StubStep {
 public:
  // The responder runs on `pool`, or on the request's loop when `on_loop`; an empty one answers
  // nothing, and none is asked while `may_respond` (when set) says no stub can answer.
  StubStep(Responder respond, std::function<bool()> may_respond, base::WorkPool& pool,
           StubServer& server, bool on_loop = false)
      : respond_(std::move(respond)),
        may_respond_(std::move(may_respond)),
        pool_(pool),
        server_(server),
        on_loop_(on_loop) {}

  // Asks the responder and serves its stub; none when the exchange goes upstream.
  Task<std::optional<ConnectionOutcome>> Answer(ExchangeRun& run, IncomingRequest& request);

 private:
  struct Peek;

  Task<std::optional<Stub>> Ask(StubRequest ask);

  Responder respond_;
  std::function<bool()> may_respond_;
  base::WorkPool& pool_;
  StubServer& server_;
  bool on_loop_;
};

// A stub's response headers for a body of `size` bytes: its own under their canonical names, in
// order, with the framing headers replaced by the Content-Length of `size` when the status has a
// body.
traffic::Header StubHeaders(std::int64_t size, const Stub& stub);
// The stub's body, or an empty one without calling the opener when it has none or its status
// carries no body.
l10n::Result<OpenedBody> OpenStubBody(const Stub& stub);

// Reads up to 256 KiB of the request body ahead and puts a replaying reader in its place, so
// whatever reads the body next gets every byte; none when the body is larger, unreadable or
// content-encoded.
Task<std::optional<std::string>> PeekBody(IncomingRequest& request, ExchangeRun& run);

}  // namespace dravo::proxy
