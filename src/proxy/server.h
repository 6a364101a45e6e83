#pragma once

// The local HTTP forward proxy. Clients send it absolute-form requests and CONNECT requests; it
// forwards them upstream and turns every intercepted request into one exchange handed to the
// owner's sink.
//
// The server owns its I/O: a small pool of threads, each running an event loop of its own, that
// lives as long as the server (upstream connection pools survive restarts). Each client
// connection is served by one coroutine on one loop; callbacks run on the loops' threads with no
// lock of the server held and should return quickly. Callbacks that may block (Pause, Respond,
// Owner) run on a separate pool of threads.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/time.h"
#include "l10n/error.h"
#include "proxy/options.h"

namespace dravo::proxy {

struct ActivityReport {
  std::int64_t in_flight = 0;
  std::chrono::nanoseconds idle{0};  // zero while exchanges are in progress
};

class Server {
 public:
  // Applies the defaults of the options; the server is stopped.
  explicit Server(Options options);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // Stops serving and joins the server's threads.
  ~Server();

  // Listens and serves in the background. No error when already running.
  l10n::Result<void> Start();
  // Stops serving, closes open tunnels and waits up to 5 s for requests in progress. No error
  // when not running. Must not be called from a callback of this server.
  l10n::Result<void> Stop();
  // The same, waiting at most `limit` for requests in progress (none when it is not positive).
  l10n::Result<void> Stop(std::chrono::nanoseconds limit);

  // The configured address, "host:port" ("[::1]:9090" for an IPv6 literal).
  std::string Address() const;
  // The listener's actual address while listening, else the configured one.
  std::string ListenAddress() const;
  bool IsRunning() const;
  base::Time StartedAt() const;
  ActivityReport Activity() const;

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace dravo::proxy
