// One intercepted WebSocket upgrade: the handshake repeated upstream and recorded, then the
// stream relayed in both directions.

#include <sys/socket.h>

#include "base/scope_guard.h"
#include "domain/traffic/id.h"
#include "proxy/errors.h"
#include "proxy/net.h"
#include "proxy/plain_reply.h"
#include "proxy/server_impl.h"
#include "proxy/upstream_error.h"
#include "proxy/websocket.h"

namespace dravo::proxy {
namespace {

constexpr auto kHandshakeLimit = std::chrono::seconds(30);
constexpr auto kCloseGrace = std::chrono::seconds(5);
constexpr auto kRefusalLimit = std::chrono::seconds(600);

std::string UpgradeRequest(const IncomingRequest& request, bool capture) {
  std::string head = request.method + " " + RequestURI(request.target.url) + " HTTP/1.1\r\n";
  head += "Host: " + request.host + "\r\n";
  for (const auto& [name, values] : request.header) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "proxy-connection" || lower == "proxy-authorization" || lower == "host") continue;
    // Without extensions no compression is negotiated, so recorded payloads stay plain.
    if (capture && lower == "sec-websocket-extensions") continue;
    for (const auto& value : values) head += name + ": " + value + "\r\n";
  }
  head += "\r\n";
  return head;
}

Task<void> Refuse(AnyStream& client, const l10n::Error& error) {
  bool guarded = error.Is(guard::kDevicesCannotReachComputer);
  std::string body =
      guarded ? std::string(kReplyPrefix) + error.Message() : DescribeUpstreamError(error).text();
  std::string answer =
      std::string(guarded ? "HTTP/1.1 403 Forbidden" : "HTTP/1.1 502 Bad Gateway") +
      "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" + body;
  co_await WithTimeout(
      asio::async_write(client, asio::buffer(answer), asio::as_tuple(asio::use_awaitable)),
      kRefusalLimit);
}

// Writes the upgrade request upstream within the handshake limit; the error to refuse with when
// that fails.
Task<std::optional<l10n::Error>> SendUpgrade(AnyStream& upstream, const std::string& head) {
  auto sent = co_await WithTimeout(
      asio::async_write(upstream, asio::buffer(head), asio::as_tuple(asio::use_awaitable)),
      kHandshakeLimit);
  if (sent && !std::get<0>(*sent)) co_return std::nullopt;
  auto cause =
      sent ? l10n::Error::Plain(std::get<0>(*sent).message()) : l10n::Error::Plain("i/o timeout");
  co_return l10n::Error::Wrap(cause, "proxy.error.send-connection-request");
}

}  // namespace

Task<void> Server::Impl::StreamWebSocket(IncomingRequest& request, const traffic::Scheme& scheme) {
  auto end_activity = activity_.Begin();
  auto started = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                started)
        .count();
  };
  auto hijacked = std::make_shared<Hijacked>(co_await request.conn->Hijack());
  AnyStream& client = hijacked->stream;
  auto executor = co_await asio::this_coro::executor;

  traffic::Exchange exchange;
  co_await BeginExchange(request, scheme, exchange);

  auto fail = [&](std::string_view stage, const l10n::Error& error) {
    exchange.state = traffic::kStateFailed;
    exchange.failure = traffic::Failure{std::string(stage), DescribeUpstreamError(error)};
    exchange.timing.total = elapsed();
    options_.sink(std::move(exchange));
  };

  auto dialled = co_await DialStream(request);
  if (!dialled) {
    co_await Refuse(client, dialled.error());
    // The guard's refusals are never recorded, whatever form the target took.
    if (!dialled.error().Is(guard::kDevicesCannotReachComputer)) {
      fail(traffic::kStageUpstream, dialled.error());
    }
    client.Close();
    co_return;
  }
  std::unique_ptr<UpstreamConn> upstream = std::move(*dialled);
  exchange.server.address = upstream->remote_address;

  // Stop ends a running stream by shutting both sockets down.
  auto alive = std::make_shared<bool>(true);
  TunnelHandle tracked = TrackStream(executor, alive, client, upstream->stream);
  base::ScopeGuard closed([&] {
    *alive = false;
    upstream->stream.Close();
    client.Close();
  });

  std::string head = UpgradeRequest(request, options_.capture_streams);
  std::optional<l10n::Error> unsent = co_await SendUpgrade(upstream->stream, head);
  if (unsent) {
    co_await Refuse(client, *unsent);
    fail(traffic::kStageUpstream, *unsent);
    co_return;
  }
  http::response_parser<http::string_body> parser;
  parser.body_limit(std::uint64_t{64} * 1024 * 1024);
  auto read = co_await WithTimeout(http::async_read(upstream->stream, upstream->buffer, parser,
                                                    asio::as_tuple(asio::use_awaitable)),
                                   kHandshakeLimit);
  if (!read || std::get<0>(*read)) {
    auto cause =
        read ? l10n::Error::Plain(std::get<0>(*read).message()) : l10n::Error::Plain("i/o timeout");
    auto error = l10n::Error::Wrap(cause, "proxy.error.read-connection-response");
    co_await Refuse(client, error);
    fail(traffic::kStageUpstream, error);
    co_return;
  }
  exchange.timing.time_to_first_byte = elapsed();
  const auto& answer = parser.get();
  traffic::Response response;
  response.status_code = static_cast<int>(answer.result_int());
  response.proto = answer.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  std::string reply = response.proto + " " + std::to_string(response.status_code) + " " +
                      std::string(answer.reason()) + "\r\n";
  for (const auto& field : answer) {
    std::string name(field.name_string());
    std::string value(field.value());
    AddHeader(response.headers, name, value);
    reply += name + ": " + value + "\r\n";
  }
  reply += "\r\n" + answer.body();
  exchange.response = std::move(response);

  auto [wec, wn] =
      co_await asio::async_write(client, asio::buffer(reply), asio::as_tuple(asio::use_awaitable));
  if (wec) {
    fail(traffic::kStageClient, l10n::Error::Plain(wec.message()));
    co_return;
  }
  exchange.state = traffic::kStateCompleted;
  exchange.timing.total = elapsed();
  exchange.stream = traffic::Stream{};
  bool switched = exchange.response->status_code == 101;
  traffic::ID id = exchange.id;
  options_.sink(std::move(exchange));
  if (!switched) co_return;
  end_activity();
  co_await RelayStream(client, hijacked->buffer, upstream->stream, upstream->buffer, id, started,
                       true);
}

Task<l10n::Result<std::unique_ptr<UpstreamConn>>> Server::Impl::DialStream(
    IncomingRequest& request) {
  auto executor = co_await asio::this_coro::executor;
  PoolKey key{request.target.url.scheme, request.target.hostname, request.target.port};
  for (char& c : key.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Transport& transport = request.context->remote_client ? *remote_transport_ : *transport_;
  co_return co_await transport.Connect(key, request.context, true, executor);
}

Task<void> Server::Impl::PassThroughStream(IncomingRequest& request) {
  auto end_activity = activity_.Begin();
  auto started = std::chrono::steady_clock::now();
  auto hijacked = std::make_shared<Hijacked>(co_await request.conn->Hijack());
  AnyStream& client = hijacked->stream;
  auto executor = co_await asio::this_coro::executor;

  auto dialled = co_await DialStream(request);
  if (!dialled) {
    co_await Refuse(client, dialled.error());
    client.Close();
    co_return;
  }
  std::unique_ptr<UpstreamConn> upstream = std::move(*dialled);
  auto alive = std::make_shared<bool>(true);
  TunnelHandle tracked = TrackStream(executor, alive, client, upstream->stream);
  base::ScopeGuard closed([&] {
    *alive = false;
    upstream->stream.Close();
    client.Close();
  });

  // Extensions pass, since nothing is parsed; the proxy's own credentials stay here.
  std::string head = UpgradeRequest(request, false);
  std::optional<l10n::Error> unsent = co_await SendUpgrade(upstream->stream, head);
  if (unsent) {
    co_await Refuse(client, *unsent);
    co_return;
  }
  end_activity();
  traffic::ID none;
  co_await RelayStream(client, hijacked->buffer, upstream->stream, upstream->buffer, none, started,
                       false);
}

Server::Impl::TunnelHandle Server::Impl::TrackStream(const asio::any_io_executor& executor,
                                                     std::shared_ptr<bool> alive, AnyStream& client,
                                                     AnyStream& upstream) {
  int client_fd = client.socket().native_handle();
  int upstream_fd = upstream.socket().native_handle();
  return TrackTunnel([executor, alive, client_fd, upstream_fd] {
    asio::post(executor, [alive, client_fd, upstream_fd] {
      if (!*alive) return;
      ::shutdown(client_fd, SHUT_RDWR);
      ::shutdown(upstream_fd, SHUT_RDWR);
    });
  });
}

Task<void> Server::Impl::RelayStream(AnyStream& client, beast::flat_buffer& client_buffer,
                                     AnyStream& upstream, beast::flat_buffer& upstream_buffer,
                                     const traffic::ID& id, SteadyTime started, bool record) {
  using namespace asio::experimental::awaitable_operators;
  auto executor = co_await asio::this_coro::executor;
  bool capture = record && options_.capture_streams && options_.stream_sink;
  std::shared_ptr<MessageRecorder> recorder;
  if (capture && options_.message_sink) {
    recorder =
        std::make_shared<MessageRecorder>(id, started, options_.message_sink, executor, blocking_);
  }
  StreamCounter out_count, in_count;
  MessageAssembly out;
  out.direction = traffic::kDirectionOut;
  out.recorder = recorder;
  MessageAssembly in;
  in.direction = traffic::kDirectionIn;
  in.recorder = recorder;
  asio::steady_timer grace(executor);
  bool grace_started = false;
  // Set once the relay is over: a grace wait that expired while the relay was ending may still
  // be queued after the streams are gone, and then must not touch them.
  auto relay_over = std::make_shared<bool>(false);
  auto ended = [&](bool after_close, AnyStream& destination) {
    if (!after_close) {
      destination.Close();
      return;
    }
    if (grace_started) return;
    grace_started = true;
    grace.expires_after(kCloseGrace);
    grace.async_wait([&client, &upstream, relay_over](error_code ec) {
      if (ec || *relay_over) return;
      client.Close();
      upstream.Close();
    });
  };
  auto direction = [&](AnyStream& destination, AnyStream& source, beast::flat_buffer& buffer,
                       StreamCounter& counter, MessageAssembly& assembly) -> Task<void> {
    bool after_close =
        co_await RelayFrames(destination, source, buffer, counter, capture, assembly);
    ended(after_close, destination);
  };
  co_await (direction(upstream, client, client_buffer, out_count, out) &&
            direction(client, upstream, upstream_buffer, in_count, in));
  *relay_over = true;
  grace.cancel();
  client.Close();
  upstream.Close();
  if (!capture) co_return;
  std::int64_t dropped = recorder ? recorder->Close() : 0;
  traffic::Stream totals{.messages_in = in_count.messages,
                         .messages_out = out_count.messages,
                         .bytes_in = in_count.bytes,
                         .bytes_out = out_count.bytes,
                         .dropped = dropped,
                         .duration = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now() - started)
                                         .count()};
  // The sink writes to the workspace database, which can wait behind a batch save: the event
  // loop never waits for it, as for the messages.
  asio::post(blocking_.executor(), [sink = options_.stream_sink, id, totals] { sink(id, totals); });
}

}  // namespace dravo::proxy
