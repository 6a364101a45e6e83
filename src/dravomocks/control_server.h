#pragma once

// The HTTP server of the control interface: one listener on 127.0.0.1 and two event loops of its
// own, kept apart from the proxy's so that a busy proxy never delays a stop request.

#include <chrono>
#include <functional>
#include <memory>

#include "l10n/error.h"
#include "platform/logging/logging.h"

namespace dravo::dravomocks {

class ControlAPI;

// How long a client may take: to send a request's head, to send its body once the head came,
// and to start its next request on a kept connection.
struct ControlLimits {
  std::chrono::nanoseconds read_header = std::chrono::seconds(10);
  std::chrono::nanoseconds read = std::chrono::seconds(30);
  std::chrono::nanoseconds idle = std::chrono::seconds(60);
};

class ControlServer {
 public:
  // Binds and listens on 127.0.0.1:`port` (0: the system picks); requests wait until Serve.
  // `on_failure` is told, once, when accepting ends with an error other than a stop.
  static l10n::Result<std::unique_ptr<ControlServer>> Bind(
      int port, ControlAPI& api, logging::Logger logger,
      std::function<void(l10n::Error)> on_failure, ControlLimits limits = {});
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;
  ~ControlServer();

  int Port() const;
  void Serve();
  // Stops accepting and lets requests in progress finish within `limit`; then drops every
  // connection. The deadline error when some had to be dropped.
  l10n::Result<void> Shutdown(std::chrono::nanoseconds limit);

  struct Impl;

 private:
  explicit ControlServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace dravo::dravomocks
