// What happens to each request the HTTP server reads.

#include "platform/network/address.h"
#include "proxy/headers.h"
#include "proxy/plain_reply.h"
#include "proxy/server_impl.h"

namespace dravo::proxy {

Task<void> Server::Impl::ServeHTTP(ResponseWriter& writer, IncomingRequest& request) {
  if (auto split = network::SplitHostPort(request.remote_address); split) {
    options_.on_client(split->host);
  }
  if (request.method == "CONNECT") {
    co_await HandleTunnel(writer, request);
    co_return;
  }
  // A request addressed to the proxy itself, or to the setup site's name.
  if (request.target.form != Target::Form::kAbsolute ||
      guard::IsSetupHost(request.target.hostname)) {
    co_await ServeSetup(writer, request);
    co_return;
  }
  if (guard_.Forbidden(request.remote_address, request.target.url.host)) {
    std::string message = std::string(kReplyPrefix) + guard::kDevicesCannotReachComputer.Message();
    co_await PlainReply(writer, 403, message);
    co_return;
  }
  bool intercept = options_.intercept(request.target.hostname);
  request.context->remote_client = !guard::IsLocalClient(request.remote_address);

  // WebSocket upgrades are forwarded as plain requests until the relay exists: the upgrade
  // headers do not pass, so the server answers without switching protocols.
  auto [exchange, outcome] = co_await Forward(writer, request, traffic::kSchemeHTTP, intercept);
  bool has_response = exchange.response.has_value();
  if (intercept) options_.sink(std::move(exchange));
  if (outcome == ConnectionOutcome::kAbort) co_await AbortResponse(writer, has_response);
}

Task<void> Server::Impl::ServeSetup(ResponseWriter& writer, IncomingRequest& request) {
  const certs::Certificate* root = options_.certificate ? &*options_.certificate : nullptr;
  guard::Response answer = setup_.Serve(request.target.url.path, root);
  for (const auto& [name, value] : answer.headers) {
    SetHeader(writer.header(), CanonicalHeaderKey(name), value);
  }
  SetHeader(writer.header(), "Content-Length", std::to_string(answer.body.size()));
  writer.WriteHeader(answer.status);
  co_await writer.Finish(answer.body);
}

Task<void> Server::Impl::HandleTunnel(ResponseWriter&, IncomingRequest& request) {
  // Tunnels are not served yet: the client hears so on a connection of its own, which closes.
  auto end_activity = activity_.Begin();
  auto hijacked = std::make_shared<Hijacked>(co_await request.conn->Hijack());
  auto executor = co_await asio::this_coro::executor;
  std::weak_ptr<Hijacked> weak = hijacked;
  TunnelHandle tracked = TrackTunnel([executor, weak] {
    asio::post(executor, [weak] {
      if (auto held = weak.lock()) held->stream.Close();
    });
  });
  static constexpr std::string_view kRefusal =
      "HTTP/1.1 501 Not Implemented\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  co_await asio::async_write(hijacked->stream, asio::buffer(kRefusal),
                             asio::as_tuple(asio::use_awaitable));
  hijacked->stream.Close();
}

}  // namespace dravo::proxy
