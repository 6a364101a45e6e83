#pragma once

// Upstream TCP connections (internal): resolution off the I/O threads, the outbound address
// policy on every address tried, the client guard for remote clients, a time limit and TCP
// keep-alive.

#include <functional>
#include <memory>
#include <string>

#include "base/work_pool.h"
#include "l10n/error.h"
#include "platform/network/address.h"
#include "platform/network/dialer.h"
#include "proxy/net.h"

namespace dravo::egress {
class Policy;
}

namespace dravo::proxy {

struct DialSettings {
  Duration timeout = std::chrono::seconds(30);
  Duration keep_alive = std::chrono::seconds(30);
  std::shared_ptr<const egress::Policy> egress;
  // Resolves host names (run off the I/O threads); the system's resolver when empty.
  network::Resolver resolver;
};

struct DialRequest {
  std::string host;  // name or IP literal, without brackets
  std::string port;
  // Set for remote clients: every resolved address is tested and only the first is dialled, so
  // the connection goes to exactly the address that was tested.
  std::function<bool(const network::Address&)> forbidden;
};

struct Dialled {
  tcp::socket socket;
  std::string remote_address;  // "ip:port"
};

// Connects on `io`, the caller's event loop; as a pooled connection the socket may later serve a
// client connection of another loop.
Task<l10n::Result<Dialled>> Dial(asio::any_io_executor io, base::WorkPool& blocking,
                                 const DialSettings& settings, const DialRequest& request,
                                 RequestContext* context);

}  // namespace dravo::proxy
