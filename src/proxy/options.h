#pragma once

// The proxy's contract with its owner: everything the server needs from the rest of the system
// comes in through these settings and callbacks. Callbacks run on the server's threads, several
// at once, with no lock of the server held.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/traffic/exchange.h"
#include "platform/certs/certificate.h"
#include "platform/logging/logging.h"
#include "proxy/interventions.h"

namespace dravo::capture {
class Spool;
}
namespace dravo::certs {
class Issuer;
}
namespace dravo::egress {
class Policy;
}

namespace dravo::proxy {

// Whether to hold an exchange's request and its response at a breakpoint.
struct Holds {
  bool request = false;
  bool response = false;
};

using StagesFunc =
    std::function<Holds(std::string_view method, std::string_view host, std::string_view path)>;
// Holds an exchange until the user decides; may block for minutes. The token stops when the
// client goes away or the proxy stops.
using Pauser = std::function<Decision(std::stop_token, const Paused&)>;
// Chooses a stub that answers the request instead of the upstream server. It runs off the I/O
// threads and calls `answer` once, from any thread: with the stub, or with none to let the
// request go upstream; one that asks for the body answers once the body came. An `answer`
// dropped without a call counts as none.
using StubAnswer = std::function<void(std::optional<Stub>)>;
using Responder = std::function<void(const StubRequest&, StubAnswer answer)>;
using ChaosFunc = std::function<std::optional<ChaosPlan>(
    std::string_view method, std::string_view host, std::string_view path)>;
using Sink = std::function<void(traffic::Exchange)>;
using StreamSink = std::function<void(traffic::ID, traffic::Stream)>;
using MessageSink = std::function<void(traffic::ID, std::vector<traffic::Message>)>;

// Settings for TLS connections to upstream servers.
struct TLSClientConfig {
  // PEM certificates trusted instead of the system roots; empty: the system roots.
  std::string root_certificates_pem;
};

struct Options {
  std::string address;  // listening host or IP literal, such as "127.0.0.1"
  int port = 0;         // 0 lets the system choose
  // Issues the certificates shown to clients in intercepted TLS tunnels.
  std::shared_ptr<certs::Issuer> issuer;
  std::int64_t max_inline_body = 0;  // bytes kept in the record; 262,144 when 0 or less
  std::int64_t max_stored_body = 0;  // bytes kept in all, inline or in a body file
  // Where large bodies of intercepted exchanges are written; none means no body files.
  std::shared_ptr<capture::Spool> spool;
  StagesFunc stages;
  Pauser pause;
  // Absent: the system roots, verifying the chain and the host name.
  std::optional<TLSClientConfig> upstream_tls;
  logging::Logger logger;  // discards every record unless set
  Sink sink;
  // Asked after each exchange handed to the sink (before each HTTP/2 stream is forwarded):
  // true when the recorder has room; otherwise false, and `ready` is called once, from any
  // thread, when it has. Until then the connection reads no further request (the stream waits),
  // so a recorder that falls behind slows its clients instead of losing exchanges. Absent:
  // always room.
  std::function<bool(std::function<void()> ready)> room;
  // Whether traffic to a host is intercepted and recorded; every host when absent.
  std::function<bool(std::string_view host)> intercept;
  // Names the local program that owns a client connection ("host:port"); may block. Asked at
  // most once per connection, on a thread of the proxy's own, and waited for only briefly.
  std::function<std::string(std::string_view client_address)> owner;
  // The same name when it is known without waiting; none sends the connection to `owner`.
  // A connection keeps the name it got for its first request.
  std::function<std::optional<std::string>(std::string_view client_address)> known_owner;
  Responder respond;
  // Asked on the event loop before each request would go to `respond`: false when no stub can
  // answer now, and the request goes upstream without the trip to the blocking pool. Absent:
  // `respond` is always asked.
  std::function<bool()> may_respond;
  // `respond` decides at once without blocking (rules matched in memory): it is asked on the
  // request's event loop, as a mock server asks its own, and only an answer that waits for the
  // request body goes through the blocking pool. Two thread hops a request otherwise.
  bool respond_on_loop = false;
  ChaosFunc chaos;
  // The local root offered by the certificate setup pages.
  std::optional<certs::Certificate> certificate;
  // Told of every client host that sends the proxy a request.
  std::function<void(std::string_view client_host)> on_client;
  bool capture_streams = false;
  StreamSink stream_sink;
  MessageSink message_sink;
  // Outbound address policy applied to every upstream connection; none allows every address.
  std::shared_ptr<const egress::Policy> egress;
};

}  // namespace dravo::proxy
