#pragma once

// The chaos step of forwarding (internal): the planned delays, failures, cuts and throttles of
// one exchange at their places in forwarding, carried out with the network effects of
// `chaosnet`, and what each of them means for the exchange record.

#include <memory>
#include <optional>

#include "chaosnet/effects.h"
#include "proxy/exchange_run.h"
#include "proxy/net.h"
#include "proxy/options.h"
#include "proxy/transport.h"

namespace dravo::proxy {

class ChaosStep {
 public:
  // `options` gives the body limits and spool of the captures and the sink of pending copies.
  ChaosStep(chaosnet::Effects& effects, const Options& options)
      : effects_(effects), options_(options) {}

  // Waits the planned request delay; false when the client left first, the exchange then failed
  // and answered.
  Task<bool> DelayRequest(ExchangeRun& run, IncomingRequest& request);
  // The answer in place of the server's when the plan fails the exchange before it goes
  // upstream: a chaos error reply, a dropped or a held connection.
  Task<std::optional<ConnectionOutcome>> FailBeforeServer(ExchangeRun& run,
                                                          IncomingRequest& request);
  // Throttles the request body on its way upstream.
  void SlowUpload(ExchangeRun& run, IncomingRequest& request, OutgoingRequest& outgoing);
  // Starts recording the real response for a failure after the server; false when the plan
  // fails nowhere after it.
  bool CaptureUpstream(ExchangeRun& run, UpstreamResponse& response);
  // Sends the real head and part of the body, then aborts; a body that turns out empty or
  // unreadable becomes a drop.
  Task<std::optional<ConnectionOutcome>> CutBody(ExchangeRun& run, IncomingRequest& request,
                                                 UpstreamResponse& response);
  // The answer once the real response was recorded: a chaos error reply, drop or hang.
  Task<std::optional<ConnectionOutcome>> FailAfterServer(ExchangeRun& run, IncomingRequest& request,
                                                         UpstreamResponse& response);
  // Waits the planned response delay; false when the client left first, the exchange then failed
  // and answered.
  Task<bool> DelayResponse(ExchangeRun& run, IncomingRequest& request);
  // Waits the latency and gives the writer to copy the response through; none when the wait
  // was cut short, the exchange then failed and answered.
  Task<ResponseWriter*> SlowResponse(ExchangeRun& run, IncomingRequest& request);
  // The failure of a throttled transfer broken by the client leaving or the proxy stopping.
  std::optional<traffic::Failure> TransferFailure(ExchangeRun& run, IncomingRequest& request,
                                                  const l10n::Error& error, bool throttled);
  // Reports the speed effect of an exchange whose upload was throttled, once, at its end.
  void MarkSlowdown(ExchangeRun& run);
  // Reads the request body to its end (at most 64 MiB) through the upload throttle when one is
  // planned, then records it; whether it was read to its end, and the read's error.
  Task<std::pair<bool, std::optional<l10n::Error>>> DrainStubRequest(ExchangeRun& run,
                                                                     IncomingRequest& request);

 private:
  // Waits `delay` and reports it as `kind`; when cut short the exchange fails (with the request
  // received so far when `record`) and false.
  Task<bool> Delay(ExchangeRun& run, IncomingRequest& request, std::chrono::nanoseconds delay,
                   const traffic::ChaosEffectKind& kind, bool record);
  // The client left during a chaos delay: the exchange fails and gets a 502.
  Task<void> FailChaos(ExchangeRun& run, bool stopped);
  Task<ConnectionOutcome> ServeChaosError(ExchangeRun& run, IncomingRequest& request,
                                          ResponseWriter& writer);
  Task<ConnectionOutcome> BreakConnection(ExchangeRun& run, IncomingRequest& request,
                                          const ChaosNetwork& network);
  // Response delay, latency, then the break or the error reply of a failure after the server.
  Task<ConnectionOutcome> FailAfter(ExchangeRun& run, IncomingRequest& request,
                                    const std::optional<l10n::Error>& body_error,
                                    std::optional<ChaosNetwork> breaks);
  void ApplySpeed(ExchangeRun& run, std::chrono::nanoseconds latency);
  std::optional<traffic::Failure> SlowFailure(ExchangeRun& run, IncomingRequest& request,
                                              const l10n::Error& error, std::string_view fallback);
  std::unique_ptr<capture::Body> NewCapture(ExchangeRun& run, std::string_view part,
                                            bool spooled) const;

  chaosnet::Effects& effects_;
  const Options& options_;
};

}  // namespace dravo::proxy
