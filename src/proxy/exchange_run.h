#pragma once

// The working record of one exchange under way (internal) and the parts it holds: shared by the
// forwarding code and the intervention steps.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/traffic/exchange.h"
#include "platform/capture/body.h"
#include "proxy/captured_body.h"
#include "proxy/interventions.h"
#include "proxy/net.h"

namespace dravo::proxy {

// What may happen to the client connection after an exchange.
enum class ConnectionOutcome {
  kClose = 0,  // the connection must not carry another request
  kKeep = 1,   // the request body was read to its end; the next request may follow
  kAbort = 2,  // drop the connection abruptly (after the exchange reached the sink)
};

using SteadyTime = std::chrono::steady_clock::time_point;

// Throttling state of one exchange, built from its chaos plan.
struct Slowdown {
  std::optional<ChaosSpeed> speed;
  std::function<void(traffic::Exchange&, const traffic::ChaosEffect&)> mark;
  std::stop_token lifetime;
  bool upload = false;    // a throttle was applied to the request body
  bool download = false;  // and to the response
  // The throttled body and writer, kept as long as the exchange.
  std::unique_ptr<BodySource> upload_body;
  std::unique_ptr<ResponseWriter> download_writer;
  bool marked = false;  // the speed effect was recorded
};

// The upstream response as forwarding and the steps see it; steps may change its status, header
// and body in place.
struct UpstreamResponse {
  int status = 0;
  std::string proto;
  traffic::Header header;
  std::vector<std::string> announced_trailers;
  std::optional<std::uint64_t> content_length;
  BodySource* body = nullptr;
  // Readers that steps put in the body's place, kept as long as the response.
  std::vector<std::unique_ptr<BodySource>> body_chain;
};

class UpstreamExchange;
// The real response kept for a failure after the server (chaos step).
struct UpstreamCapture;

// One exchange under way. It owns everything its steps refer to, so a step may use it until
// the exchange goes to the sink.
struct ExchangeRun {
  ResponseWriter* writer = nullptr;
  traffic::Exchange exchange;
  std::unique_ptr<capture::Body> request_capture;
  std::unique_ptr<CapturedBody> body;  // none when the request has no body
  ChaosPlan chaos;
  Slowdown slow;
  bool spooled = false;  // intercepted: body files allowed
  bool stubbed = false;  // a stub answers in place of the server
  std::shared_ptr<UpstreamCapture> upstream_capture;
  SteadyTime started;  // monotonic twin of exchange.started_at
  std::chrono::nanoseconds paused{0};
  // How long the request body's reader may take to let it go once the response arrived.
  Duration body_settle{};
  // The exchange with the upstream server, once the request went out.
  std::shared_ptr<UpstreamExchange> upstream;

  // Waits, once, for the request body's reader to let it go, then records the body.
  Task<void> Settle();
  // Once a response arrived: closes the upstream body, then settles the request body.
  Task<void> Finish();
  // Once the response body was read whole: lets the upstream connection go, so that it can carry
  // the client's next request.
  Task<void> Release();
  // Whether the request body was read to its end (known once settled).
  bool drained() const { return drained_; }

  // Files the captured request body under the request.
  void RecordRequest();
  std::chrono::nanoseconds Elapsed() const;
  // The time since the start without the time held at breakpoints: what every timing of the
  // exchange records, whoever answered it.
  std::chrono::nanoseconds Active() const { return Elapsed() - paused; }

 private:
  bool settled_ = false;
  bool drained_ = true;
};

}  // namespace dravo::proxy
