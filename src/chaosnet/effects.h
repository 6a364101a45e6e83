#pragma once

// The network effects with which the proxy and the mock servers carry out chaos: waits that end
// early when the client goes away or the server stops, a connection dropped before or during a
// response, a response body cut short, and throttled transfers in both directions. Callers
// decide when an effect applies and what it means for their records; an `Effects` only acts on
// the connection, so a test can stand in for it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>

#include "chaosnet/wait.h"
#include "httpserver/body_source.h"
#include "httpserver/net.h"
#include "httpserver/request_context.h"
#include "httpserver/response_writer.h"

namespace dravo::chaosnet {

using httpserver::BodySource;
using httpserver::ResponseWriter;

// A throttle for one direction of one exchange, in bytes per second.
struct Speed {
  std::int64_t bytes_per_second = 0;
};

class Effects {
 public:
  virtual ~Effects() = default;

  // Waits `duration` unless the request's client goes away or `stop` is requested first.
  virtual Task<WaitEnd> Wait(RequestContext& request, std::stop_token stop,
                             std::chrono::nanoseconds duration) = 0;
  // Sends what was written when `flush`, then drops the connection without completing the
  // response.
  virtual Task<void> Drop(ResponseWriter& writer, bool flush) = 0;
  // Sends the head and half of `body` (by the head's Content-Length) to the client, then drops
  // the connection; false when nothing was cut and the response is still to be sent.
  virtual Task<bool> Cut(ResponseWriter& writer, BodySource& body) = 0;
  // The body to send upstream at `speed`, owned by the caller; none when it is not throttled.
  virtual std::unique_ptr<BodySource> ThrottleUpload(BodySource& body, RequestContext& request,
                                                     std::stop_token stop, const Speed& speed) = 0;
  // The writer to send the response through at `speed`, owned by the caller; none when it is
  // not throttled.
  virtual std::unique_ptr<ResponseWriter> ThrottleDownload(ResponseWriter& writer,
                                                           RequestContext& request,
                                                           std::stop_token stop,
                                                           const Speed& speed) = 0;
};

// The effects carried out on the connection.
class Network final : public Effects {
 public:
  Task<WaitEnd> Wait(RequestContext& request, std::stop_token stop,
                     std::chrono::nanoseconds duration) override;
  Task<void> Drop(ResponseWriter& writer, bool flush) override;
  Task<bool> Cut(ResponseWriter& writer, BodySource& body) override;
  std::unique_ptr<BodySource> ThrottleUpload(BodySource& body, RequestContext& request,
                                             std::stop_token stop, const Speed& speed) override;
  std::unique_ptr<ResponseWriter> ThrottleDownload(ResponseWriter& writer, RequestContext& request,
                                                   std::stop_token stop,
                                                   const Speed& speed) override;
};

// The effects before chaos is carried out: waits pass at once, nothing is cut or throttled; a
// drop still drops, since a server drops broken connections too.
class Inert final : public Effects {
 public:
  Task<WaitEnd> Wait(RequestContext& request, std::stop_token stop,
                     std::chrono::nanoseconds duration) override;
  Task<void> Drop(ResponseWriter& writer, bool flush) override;
  Task<bool> Cut(ResponseWriter& writer, BodySource& body) override;
  std::unique_ptr<BodySource> ThrottleUpload(BodySource& body, RequestContext& request,
                                             std::stop_token stop, const Speed& speed) override;
  std::unique_ptr<ResponseWriter> ThrottleDownload(ResponseWriter& writer, RequestContext& request,
                                                   std::stop_token stop,
                                                   const Speed& speed) override;
};

// Sends what was written when `flush`, then drops the connection without completing the response.
Task<void> Abort(ResponseWriter& writer, bool flush);

// Copies at most `limit` bytes of `body` to `writer`; the count copied.
Task<std::int64_t> CopyAtMost(ResponseWriter& writer, BodySource& body, std::int64_t limit);

}  // namespace dravo::chaosnet
