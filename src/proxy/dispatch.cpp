// What happens to each request the HTTP server reads.

#include "chaosnet/effects.h"
#include "httpserver/http2_session.h"
#include "l10n/lang.h"
#include "platform/network/address.h"
#include "proxy/net.h"
#include "proxy/plain_reply.h"
#include "proxy/server_impl.h"
#include "proxy/websocket.h"

namespace dravo::proxy {
namespace {

std::string UnsupportedScheme(const std::string& scheme) {
  return l10n::T("proxy.error.unsupported-scheme", {{"scheme", scheme}});
}

// A wait for the recorder's room. The recorder may call back from its own thread, even before
// the coroutine has begun to wait.
struct RoomWait {
  std::mutex mu;
  bool ready = false;
  std::function<void()> resume;
};

std::function<void()> RoomReady(std::shared_ptr<RoomWait> wait) {
  return [wait = std::move(wait)] {
    std::function<void()> resume;
    {
      std::lock_guard lock(wait->mu);
      wait->ready = true;
      resume = std::move(wait->resume);
    }
    if (resume) resume();
  };
}

struct AwaitRoom {
  std::shared_ptr<RoomWait> wait;
  asio::any_io_executor loop;

  template <class Handler>
  void operator()(Handler handler) const {
    auto shared = std::make_shared<Handler>(std::move(handler));
    std::function<void()> resume = [shared, loop = loop] {
      asio::post(loop, [shared] { std::move (*shared)(); });
    };
    {
      std::lock_guard lock(wait->mu);
      if (!wait->ready) {
        wait->resume = std::move(resume);
        return;
      }
    }
    resume();
  }
};

}  // namespace

using httpserver::HTTP2ServeSettings;
using httpserver::ServeHTTP2Connection;
using httpserver::StreamHandler;

Task<void> Server::Impl::ServeHTTP(ResponseWriter& writer, IncomingRequest& request) {
  if (auto split = network::SplitHostPort(request.remote_address); split) {
    options_.on_client(split->host);
  }
  if (request.tunnel) {
    co_await ServeInTunnel(writer, request);
    co_return;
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
  // Targets no upstream connection can serve are refused before anything is dialled.
  const std::string& scheme = request.target.url.scheme;
  std::string refusal;
  if (scheme != "http" && scheme != "https") {
    refusal = UnsupportedScheme(scheme);
  } else if (request.target.hostname.empty()) {
    refusal = l10n::T("proxy.error.request-without-host");
  }
  if (!refusal.empty()) {
    request.conn->CloseAfterResponse();
    co_await PlainReply(writer, 400, std::string(kReplyPrefix) + refusal);
    co_return;
  }
  if (guard_.Forbidden(request.remote_address, request.target.url.host)) {
    std::string message = std::string(kReplyPrefix) + guard::kDevicesCannotReachComputer.Message();
    co_await PlainReply(writer, 403, message);
    co_return;
  }
  bool intercept = options_.intercept(request.target.hostname);
  request.context->remote_client = !guard::IsLocalClient(request.remote_address);

  if (IsWebSocketUpgrade(request)) {
    if (intercept) {
      co_await StreamWebSocket(request, traffic::kSchemeHTTP);
    } else {
      co_await PassThroughStream(request);
    }
    co_return;
  }
  auto [exchange, outcome] = co_await Forward(writer, request, traffic::kSchemeHTTP, intercept);
  bool has_response = exchange.response.has_value();
  if (intercept && !request.context->refused) co_await Record(std::move(exchange));
  if (outcome == ConnectionOutcome::kAbort) co_await chaosnet::Abort(writer, has_response);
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

Task<void> Server::Impl::ServeInTunnel(ResponseWriter& writer, IncomingRequest& request) {
  request.context->remote_client = !guard::IsLocalClient(request.remote_address);
  const traffic::Scheme& scheme =
      request.tunnel->scheme == "https" ? traffic::kSchemeHTTPS : traffic::kSchemeHTTP;
  if (IsWebSocketUpgrade(request)) {
    co_await StreamWebSocket(request, scheme);
    co_return;
  }
  auto [exchange, outcome] = co_await Forward(writer, request, scheme, true);
  bool has_response = exchange.response.has_value();
  // A failed exchange ends the tunnel even when the client would keep it.
  if (!has_response || exchange.state == traffic::kStateFailed) {
    request.conn->CloseAfterResponse();
  }
  if (!request.context->refused) co_await Record(std::move(exchange));
  if (outcome == ConnectionOutcome::kAbort) co_await chaosnet::Abort(writer, has_response);
  if (outcome == ConnectionOutcome::kClose) request.conn->CloseAfterResponse();
}

Task<void> Server::Impl::ServeHTTP2(AnyStream stream, std::string authority,
                                    const IncomingRequest& connect) {
  HTTP2ServeSettings settings;
  settings.idle = tuning_.serve.idle;
  bool remote = !guard::IsLocalClient(connect.remote_address);
  // One owner record for every stream of the connection.
  auto owner = std::make_shared<std::shared_ptr<httpserver::ClientOwner>>();
  StreamHandler handler = [this, owner](ResponseWriter& writer, IncomingRequest& request) {
    request.client_owner = owner.get();
    return ServeHTTP2Stream(writer, request);
  };
  std::string client = connect.remote_address;
  co_await ServeHTTP2Connection(std::move(stream), std::move(client), std::move(authority), remote,
                                settings, std::move(handler));
}

Task<void> Server::Impl::ServeHTTP2Stream(ResponseWriter& writer, IncomingRequest& request) {
  // A stream that waited after its answer would not hold the client back: it opens the next
  // one at once. The wait comes first, so the client's stream limit bounds what it adds to a
  // full recorder.
  co_await WaitForRoom();
  auto [exchange, outcome] = co_await Forward(writer, request, traffic::kSchemeHTTPS, true);
  bool has_response = exchange.response.has_value();
  if (!request.context->refused) options_.sink(std::move(exchange));
  if (outcome == ConnectionOutcome::kAbort) co_await chaosnet::Abort(writer, has_response);
}

Task<void> Server::Impl::Record(traffic::Exchange exchange) {
  options_.sink(std::move(exchange));
  co_await WaitForRoom();
}

Task<void> Server::Impl::WaitForRoom() {
  if (!options_.room) co_return;
  auto wait = std::make_shared<RoomWait>();
  // Every value here is named: this compiler mishandles temporaries that own something in a
  // coroutine's statements.
  std::function<void()> ready = RoomReady(wait);
  const bool room = options_.room(std::move(ready));
  if (room) co_return;
  auto loop = co_await asio::this_coro::executor;
  AwaitRoom await_room{wait, loop};
  co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(await_room,
                                                                       asio::use_awaitable);
}

}  // namespace dravo::proxy
