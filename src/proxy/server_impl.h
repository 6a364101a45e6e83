#pragma once

// The server behind Server (internal): lifecycle, dispatch, forwarding and the insertion points
// of the interventions.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/work_pool.h"
#include "chaosnet/effects.h"
#include "httpserver/event_loops.h"
#include "httpserver/listener.h"
#include "proxy/activity.h"
#include "proxy/chaos_step.h"
#include "proxy/exchange_run.h"
#include "proxy/guard/client_guard.h"
#include "proxy/guard/setup_site.h"
#include "proxy/handshake_report.h"
#include "proxy/hold_step.h"
#include "proxy/net.h"
#include "proxy/owner_lookups.h"
#include "proxy/pause_holder.h"
#include "proxy/server.h"
#include "proxy/stub_step.h"
#include "proxy/transport.h"

namespace dravo::proxy {

// Limits and pool sizes; tests shorten the times.
struct Tuning {
  int threads = 0;  // 0: from the number of processors
  ServeSettings serve;
  TransportSettings transport;
  Duration body_settle = std::chrono::seconds(5);
  Duration handshake_limit = std::chrono::seconds(15);
  Duration shutdown = std::chrono::seconds(5);
  // How long a request waits for the name of its client's program.
  Duration owner_limit = std::chrono::milliseconds(500);
  // This computer's addresses for the client guard; the system's when empty.
  guard::ClientGuard::InterfaceSource interfaces;
};

class Server::Impl : public Handler, private StubServer {
 public:
  Impl(Options options, Tuning tuning);
  ~Impl() override;

  l10n::Result<void> Start();
  // Waits at most `limit` for requests in progress; the tuning's shutdown time without one.
  l10n::Result<void> Stop(std::optional<Duration> limit = std::nullopt);
  std::string Address() const;
  std::string ListenAddress() const;
  bool IsRunning() const;
  base::Time StartedAt() const;
  ActivityReport GetActivity() const;

  const Options& options() const { return options_; }
  asio::io_context& io() { return loops_.Front(); }
  Transport& transport() { return *transport_; }

  // Every request the HTTP server reads.
  Task<void> ServeHTTP(ResponseWriter& writer, IncomingRequest& request) override;

  // Forwards one exchange to its upstream server (or a stub) and builds its record.
  Task<std::pair<traffic::Exchange, ConnectionOutcome>> Forward(ResponseWriter& writer,
                                                                IncomingRequest& request,
                                                                const traffic::Scheme& scheme,
                                                                bool intercept);

  // Registers a connection taken over by a tunnel, closed by Stop; the handle removes it.
  class TunnelHandle {
   public:
    TunnelHandle() = default;
    TunnelHandle(Impl* impl, int id) : impl_(impl), id_(id) {}
    TunnelHandle(TunnelHandle&& o) noexcept : impl_(std::exchange(o.impl_, nullptr)), id_(o.id_) {}
    TunnelHandle& operator=(TunnelHandle&&) = delete;
    ~TunnelHandle();

   private:
    Impl* impl_ = nullptr;
    int id_ = 0;
  };
  TunnelHandle TrackTunnel(std::function<void()> close);

  // The proxy's lifetime: stopped by Stop; tunnels and chaos waits end with it.
  std::stop_token Lifetime() const;
  // The same for breakpoint holds, already stopped when the proxy does not serve.
  std::stop_token HoldLifetime() const;

  void Log(logging::Level level, std::string_view message, const logging::Attrs& attrs = {}) const;

 private:
  friend class TunnelHandle;

  // The steps of one exchange after the request hold, in their order.
  Task<ConnectionOutcome> ForwardExchange(IncomingRequest& request, ExchangeRun& run,
                                          bool intercept, bool hold_response);
  // The upstream half of an exchange no stub answered: its request, trace, connection and
  // response live in a frame of their own, so that a stubbed exchange never makes them.
  Task<ConnectionOutcome> ForwardUpstream(IncomingRequest& request, ExchangeRun& run,
                                          bool hold_response);
  Task<ConnectionOutcome> Respond(IncomingRequest& request, ExchangeRun& run,
                                  UpstreamResponse& response, bool hold_response);
  // Answers with a stub in place of the upstream server, through the response step.
  Task<std::optional<ConnectionOutcome>> Serve(ExchangeRun& run, IncomingRequest& request,
                                               const Stub& stub) override;
  Task<void> ServeSetup(ResponseWriter& writer, IncomingRequest& request);
  Task<void> HandleTunnel(ResponseWriter& writer, IncomingRequest& request);
  // Relays raw bytes between the client and the CONNECT target, `buffer` (what the client sent
  // already) first.
  Task<void> PassThrough(AnyStream& client, beast::flat_buffer& buffer,
                         const IncomingRequest& request, bool remote);
  // Records and logs a failed client handshake of an intercepted tunnel, at most once a minute
  // for each client host and requested host.
  Task<void> ReportHandshake(const IncomingRequest& request, std::string host, base::Time started,
                             error_code error, bool timed_out);
  // Serves one intercepted WebSocket upgrade to its end: the handshake goes upstream and to the
  // sink, then the stream is relayed.
  // A pending exchange for an incoming request: new identifier, start time, client and its owner.
  Task<void> BeginExchange(const IncomingRequest& request, const traffic::Scheme& scheme,
                           traffic::Exchange& exchange);
  Task<void> StreamWebSocket(IncomingRequest& request, const traffic::Scheme& scheme);
  // Relays an upgrade to a host that is not intercepted: the request goes upstream, and the
  // answer and the frames come back untouched and unrecorded.
  Task<void> PassThroughStream(IncomingRequest& request);
  // Registers a relayed stream, whose two sockets Stop shuts down while `alive` holds.
  TunnelHandle TrackStream(const asio::any_io_executor& executor, std::shared_ptr<bool> alive,
                           AnyStream& client, AnyStream& upstream);
  // A fresh upstream connection for a stream, HTTP/1.1 only.
  Task<l10n::Result<std::unique_ptr<UpstreamConn>>> DialStream(IncomingRequest& request);
  // Relays both directions until they end, then reports the totals when `record`.
  Task<void> RelayStream(AnyStream& client, beast::flat_buffer& client_buffer, AnyStream& upstream,
                         beast::flat_buffer& upstream_buffer, const traffic::ID& id,
                         SteadyTime started, bool record);
  // One request read inside a tunnel.
  Task<void> ServeInTunnel(ResponseWriter& writer, IncomingRequest& request);
  // Serves HTTP/2 on a decrypted tunnel until the connection ends; `authority` is the CONNECT
  // target.
  Task<void> ServeHTTP2(AnyStream stream, std::string authority, const IncomingRequest& connect);
  // One HTTP/2 request stream: forwarded, recorded, and reset when the exchange aborts.
  Task<void> ServeHTTP2Stream(ResponseWriter& writer, IncomingRequest& request);
  // Hands the exchange to the sink, then waits on this loop until the recorder has room.
  Task<void> Record(traffic::Exchange exchange);
  // Waits on this loop until the recorder has room.
  Task<void> WaitForRoom();

  Options options_;
  Tuning tuning_;
  // One event loop per thread, so that a connection's steps never wait for another thread to be
  // woken.
  httpserver::EventLoops loops_;
  // Blocking callbacks (holds, resolution) wait here, off the I/O threads. Work still queued
  // when the proxy goes refers to the loops, so it is dropped before them.
  base::WorkPool blocking_;
  OwnerLookups owners_;
  // The intervention steps and what they act through.
  PauseHolder holder_;
  chaosnet::Network effects_;
  HoldStep hold_;
  StubStep stub_;
  ChaosStep chaos_;
  ssl::context tls_;
  guard::ClientGuard guard_;
  guard::SetupSite setup_;
  std::unique_ptr<Transport> transport_;
  std::unique_ptr<Transport> remote_transport_;
  proxy::Activity activity_;
  HandshakeReports handshakes_;
  std::optional<asio::steady_timer> sweep_;

  std::mutex lifecycle_;  // serialises Start and Stop; taken before mu_
  mutable std::shared_mutex mu_;
  bool serving_ = false;
  std::string listen_address_;
  bool running_ = false;
  base::Time started_at_{};
  std::shared_ptr<std::stop_source> lifetime_;
  std::map<int, std::function<void()>> tunnels_;
  int next_tunnel_ = 0;
  // Accepts and serves the client connections on the loops above.
  std::unique_ptr<httpserver::Listener> listener_;
};

}  // namespace dravo::proxy
