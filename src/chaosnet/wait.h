#pragma once

// Waits of the network effects: delays, latency and hangs that end early when the client goes
// away or the server stops, and say which of the two happened.

#include <chrono>
#include <functional>
#include <stop_token>

#include "domain/traffic/vocabulary.h"
#include "httpserver/net.h"
#include "httpserver/request_context.h"
#include "l10n/error.h"

namespace dravo::chaosnet {

using httpserver::RequestContext;
using httpserver::Task;

// How a wait ended.
enum class WaitEnd {
  kPassed,  // the time passed
  kClient,  // the client went away
  kStop,    // the server is stopping
};

// The one wait under every other: `duration`, unless the request's client goes away or `stop`
// is requested first. A client that closes its side counts as gone even while its request body
// or a pipelined request is still unread.
Task<WaitEnd> WaitFor(RequestContext& request, std::stop_token stop,
                      std::chrono::nanoseconds duration);

// Waits `duration`; the client's cancellation when it went away first. 0 or less returns at once.
Task<l10n::Result<void>> Wait(RequestContext& request, std::chrono::nanoseconds duration);

// A wait of a throttled transfer: none when the time passed, the stopped error when the server
// stops (also when the client left at the same time), else the client's cancellation.
using SleepFunc = std::function<Task<l10n::Result<void>>(std::chrono::nanoseconds)>;
SleepFunc Sleep(RequestContext& request, std::stop_token stop);

struct Waited {
  std::chrono::nanoseconds time{0};  // at most the duration asked for
  l10n::Result<void> result;
};
// Waits like Sleep and measures the time actually waited.
Task<Waited> Latency(RequestContext& request, std::stop_token stop,
                     std::chrono::nanoseconds duration);

struct Held {
  std::chrono::nanoseconds time{0};  // at most the limit
  traffic::ChaosHangReason reason;   // "limit", "stop" or "client"
};
// Holds a connection until the limit passes, the client gives up or the server stops.
Task<Held> Hang(RequestContext& request, std::stop_token stop, std::chrono::nanoseconds limit);

}  // namespace dravo::chaosnet
