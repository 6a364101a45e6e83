#pragma once

// The chaos step of forwarding (internal): the planned delays, failures, cuts and throttles of
// one exchange at their places in forwarding, carried out with the network effects of
// `chaosnet`. What a failure means for the exchange record comes with the chaos behaviour; until
// then the failures before and after the server, the capture of the upstream response and the
// speed marks do nothing.

#include <optional>

#include "chaosnet/effects.h"
#include "proxy/forward.h"
#include "proxy/net.h"
#include "proxy/transport.h"

namespace dravo::proxy {

class ChaosStep {
 public:
  explicit ChaosStep(chaosnet::Effects& effects) : effects_(effects) {}

  // Waits the planned request delay; false when it was cut short.
  Task<bool> DelayRequest(ExchangeRun& run, IncomingRequest& request);
  // An answer in place of the server's when the plan fails the exchange before it goes upstream.
  Task<std::optional<ConnectionOutcome>> FailBeforeServer(ExchangeRun& run,
                                                          IncomingRequest& request);
  // Throttles the request body on its way upstream.
  void SlowUpload(ExchangeRun& run, IncomingRequest& request, OutgoingRequest& outgoing);
  // Starts recording the real upstream response for a failure after the server; false when not
  // started.
  bool CaptureUpstream(ExchangeRun& run, UpstreamResponse& response);
  // Cuts the response body short when the plan says so.
  Task<std::optional<ConnectionOutcome>> CutBody(ExchangeRun& run, IncomingRequest& request,
                                                 UpstreamResponse& response);
  // An answer in place of the server's when the plan fails the exchange after the server.
  Task<std::optional<ConnectionOutcome>> FailAfterServer(ExchangeRun& run, IncomingRequest& request,
                                                         UpstreamResponse& response);
  // Waits the planned response delay; false when it was cut short.
  Task<bool> DelayResponse(ExchangeRun& run, IncomingRequest& request);
  // The writer to copy the response through; none when a wait before it was cut short.
  Task<ResponseWriter*> SlowResponse(ExchangeRun& run, IncomingRequest& request);
  // The failure of a throttled transfer that broke off, when it applies.
  std::optional<traffic::Failure> TransferFailure(ExchangeRun& run, const l10n::Error& error,
                                                  bool throttled);
  // Marks the speed effect of an applied upload throttle on the exchange.
  void MarkSlowdown(ExchangeRun& run);

 private:
  Task<bool> Delay(ExchangeRun& run, IncomingRequest& request, std::chrono::nanoseconds delay);

  chaosnet::Effects& effects_;
};

}  // namespace dravo::proxy
