// CONNECT tunnels: the fixed replies, sniffing the first byte, TLS termination with a leaf of the
// local root, HTTP/1.1 inside the tunnel through the client-connection code, and raw relaying.

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <array>

#include "base/scope_guard.h"
#include "base/time.h"
#include "domain/traffic/id.h"
#include "httpserver/alpn.h"
#include "platform/certs/issuer.h"
#include "platform/network/address.h"
#include "proxy/handshake_report.h"
#include "proxy/server_impl.h"

namespace dravo::proxy {
namespace {

using namespace asio::experimental::awaitable_operators;

constexpr std::string_view kEstablished = "HTTP/1.1 200 Connection Established\r\n\r\n";
constexpr std::string_view kForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

bool NegotiatedHTTP2(TLSSocket& tls) {
  const unsigned char* protocol = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(tls.native_handle(), &protocol, &length);
  return length == 2 && protocol[0] == 'h' && protocol[1] == '2';
}

// The TLS server settings of one intercepted tunnel: the leaf and its chain, TLS 1.2 or newer.
l10n::Result<std::unique_ptr<ssl::context>> ServerContext(const certs::TlsCertificate& leaf) {
  auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
  SSL_CTX* ctx = context->native_handle();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  if (leaf.chain.empty() || !leaf.private_key) {
    return std::unexpected(l10n::Error::Plain("empty certificate chain"));
  }
  for (std::size_t i = 0; i < leaf.chain.size(); ++i) {
    const auto* der = reinterpret_cast<const unsigned char*>(leaf.chain[i].data());
    X509* cert = d2i_X509(nullptr, &der, static_cast<long>(leaf.chain[i].size()));
    if (!cert) return std::unexpected(l10n::Error::Plain("invalid certificate in chain"));
    int ok = i == 0 ? SSL_CTX_use_certificate(ctx, cert) : SSL_CTX_add1_chain_cert(ctx, cert);
    X509_free(cert);
    if (ok != 1) return std::unexpected(l10n::Error::Plain("certificate not accepted"));
  }
  if (SSL_CTX_use_PrivateKey(ctx, leaf.private_key.get()) != 1) {
    return std::unexpected(l10n::Error::Plain("certificate key not accepted"));
  }
  httpserver::SelectProtocol(ctx, httpserver::AlpnOffer::kHTTP2First);
  return context;
}

enum class TunnelKind { kTLS, kHTTP, kOpaque, kGone };

TunnelKind KindOf(unsigned char first) {
  if (first == 0x16) return TunnelKind::kTLS;
  if (first >= 'A' && first <= 'Z') return TunnelKind::kHTTP;
  return TunnelKind::kOpaque;
}

// Looks at the client's first byte without taking it; silence within the limit is opaque, so a
// protocol in which the server speaks first still works.
Task<TunnelKind> Sniff(tcp::socket& socket, const beast::flat_buffer& buffer, Duration limit) {
  if (buffer.size() > 0) {
    co_return KindOf(*static_cast<const unsigned char*>(buffer.data().data()));
  }
  auto waited = co_await WithTimeout(
      socket.async_wait(tcp::socket::wait_read, asio::as_tuple(asio::use_awaitable)), limit);
  if (!waited) co_return TunnelKind::kOpaque;
  if (std::get<0>(*waited)) co_return TunnelKind::kGone;
  unsigned char first = 0;
  error_code ec;
  std::size_t n = socket.receive(asio::buffer(&first, 1), tcp::socket::message_peek, ec);
  if (ec || n == 0) co_return TunnelKind::kGone;
  co_return KindOf(first);
}

template <class From, class To>
Task<void> Copy(From& from, To& to) {
  std::array<char, 16 * 1024> chunk;
  for (;;) {
    auto [ec, n] =
        co_await from.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    if (n > 0) {
      auto [wec, w] = co_await asio::async_write(to, asio::buffer(chunk.data(), n),
                                                 asio::as_tuple(asio::use_awaitable));
      if (wec) co_return;
    }
    if (ec) co_return;
  }
}

}  // namespace

Task<void> Server::Impl::HandleTunnel(ResponseWriter&, IncomingRequest& request) {
  auto end_activity = activity_.Begin();
  auto hijacked = std::make_shared<Hijacked>(co_await request.conn->Hijack());
  auto executor = co_await asio::this_coro::executor;

  // Stop wakes whatever layer carries the tunnel by shutting its socket down; the flag keeps a
  // late close from touching a descriptor this tunnel no longer owns.
  auto alive = std::make_shared<bool>(true);
  auto closing = std::make_shared<bool>(false);
  auto fd = hijacked->stream.socket().native_handle();
  auto inner = std::make_shared<std::weak_ptr<ClientConn>>();
  std::stop_token lifetime = Lifetime();
  TunnelHandle tracked = TrackTunnel([executor, alive, closing, fd, inner] {
    asio::post(executor, [alive, closing, fd, inner] {
      if (!*alive) return;
      *closing = true;
      ::shutdown(fd, SHUT_RDWR);
      if (auto conn = inner->lock()) conn->Close();
    });
  });
  base::ScopeGuard closed([&] { *alive = false; });

  if (guard_.Forbidden(request.remote_address, request.target.url.host)) {
    co_await asio::async_write(hijacked->stream, asio::buffer(kForbidden),
                               asio::as_tuple(asio::use_awaitable));
    hijacked->stream.Close();
    co_return;
  }
  auto [wec, wn] = co_await asio::async_write(hijacked->stream, asio::buffer(kEstablished),
                                              asio::as_tuple(asio::use_awaitable));
  if (wec) {
    hijacked->stream.Close();
    co_return;
  }

  std::string host = request.target.hostname.empty() ? request.host : request.target.hostname;
  std::string authority = request.host.empty() ? request.target.url.host : request.host;
  bool remote = !guard::IsLocalClient(request.remote_address);

  if (!options_.intercept(host)) {
    end_activity();
    co_await PassThrough(hijacked->stream, hijacked->buffer, request, remote);
    hijacked->stream.Close();
    co_return;
  }

  auto handshake_started = base::Now();
  auto deadline = std::chrono::steady_clock::now() + tuning_.handshake_limit;
  TunnelKind kind =
      co_await Sniff(hijacked->stream.socket(), hijacked->buffer, tuning_.handshake_limit);
  std::shared_ptr<ClientConn> conn;
  switch (kind) {
    case TunnelKind::kGone:
      hijacked->stream.Close();
      co_return;
    case TunnelKind::kOpaque:
      end_activity();
      co_await PassThrough(hijacked->stream, hijacked->buffer, request, remote);
      hijacked->stream.Close();
      co_return;
    case TunnelKind::kHTTP:
      end_activity();
      conn = std::make_shared<ClientConn>(std::move(hijacked->stream), std::move(hijacked->buffer),
                                          request.remote_address, executor, *this, tuning_.serve,
                                          TunnelOrigin{"http", authority});
      break;
    case TunnelKind::kTLS: {
      if (hijacked->buffer.size() > 0) {
        // The hello came before the 200 and sits in the HTTP reader, where TLS cannot reach it.
        Log(logging::kDebug, "TLS hello before tunnel confirmation", {{"host", host}});
        hijacked->stream.Close();
        co_return;
      }
      auto leaf = options_.issuer ? options_.issuer->For(host)
                                  : l10n::Result<std::shared_ptr<const certs::TlsCertificate>>(
                                        std::unexpected(l10n::Error::Plain("no issuer")));
      auto context =
          leaf ? ServerContext(**leaf)
               : l10n::Result<std::unique_ptr<ssl::context>>(std::unexpected(leaf.error()));
      if (!context) {
        Log(logging::kError, "issue certificate",
            {{"host", host}, {"error", context.error().Message()}});
        hijacked->stream.Close();
        co_return;
      }
      // The SSL object keeps its own reference to the settings.
      auto tls = std::make_unique<TLSSocket>(std::move(hijacked->stream.socket()), **context);
      auto left = deadline - std::chrono::steady_clock::now();
      auto shaken = co_await WithTimeout(
          tls->async_handshake(ssl::stream_base::server, asio::as_tuple(asio::use_awaitable)),
          std::max<Duration>(std::chrono::duration_cast<Duration>(left), Duration::zero()));
      error_code ec = shaken ? std::get<0>(*shaken) : error_code(asio::error::timed_out);
      if (ec) {
        // A handshake the proxy itself cut short by stopping is no failure of the client.
        if (*closing || lifetime.stop_requested()) co_return;
        co_await ReportHandshake(request, host, handshake_started, ec, !shaken);
        tls->next_layer().close(ec);
        co_return;
      }
      end_activity();
      if (NegotiatedHTTP2(*tls)) {
        AnyStream decrypted(std::move(tls));
        co_await ServeHTTP2(std::move(decrypted), authority, request);
        co_return;
      }
      conn = std::make_shared<ClientConn>(AnyStream(std::move(tls)), beast::flat_buffer(),
                                          request.remote_address, executor, *this, tuning_.serve,
                                          TunnelOrigin{"https", authority});
      break;
    }
  }
  *inner = conn;
  co_await conn->Run();
}

Task<void> Server::Impl::PassThrough(AnyStream& client, beast::flat_buffer& buffer,
                                     const IncomingRequest& request, bool remote) {
  auto end_activity = activity_.Begin();
  auto executor = co_await asio::this_coro::executor;
  DialRequest dial{.host = request.target.hostname, .port = request.target.port, .forbidden = {}};
  if (remote) {
    dial.forbidden = [this](const network::Address& address) {
      return guard_.ForbiddenAddress(address);
    };
  }
  // Stopping the proxy cancels a dial in progress.
  auto context = std::make_shared<RequestContext>();
  std::stop_callback on_stop(
      Lifetime(), [executor, context] { asio::post(executor, [context] { context->Cancel(); }); });
  auto dialled =
      co_await Dial(executor, blocking_, transport_->settings().dial, dial, context.get());
  end_activity();
  if (!dialled) {
    Log(logging::kDebug, "pass-through tunnel: host unreachable",
        {{"authority", request.target.url.host}, {"error", dialled.error().Message()}});
    co_return;
  }
  tcp::socket& upstream = dialled->socket;
  if (buffer.size() > 0) {
    auto [ec, n] =
        co_await asio::async_write(upstream, buffer.data(), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    buffer.consume(n);
  }
  co_await (Copy(client, upstream) || Copy(upstream, client));
  error_code ignored;
  upstream.shutdown(tcp::socket::shutdown_both, ignored);
  upstream.close(ignored);
}

Task<void> Server::Impl::ReportHandshake(const IncomingRequest& request, std::string host,
                                         base::Time started, error_code error, bool timed_out) {
  // The proxy closed the connection or is stopping: nothing went wrong with the client.
  if (!timed_out &&
      (error == asio::error::operation_aborted || error == asio::error::bad_descriptor)) {
    co_return;
  }
  std::string client_host = request.remote_address;
  if (auto split = network::SplitHostPort(request.remote_address); split) {
    client_host = split->host;
  }
  if (!handshakes_.Due(client_host, host, std::chrono::steady_clock::now())) co_return;
  l10n::Phrase phrase = DescribeHandshakeError(error, timed_out);
  Log(logging::kWarn, "secure connection not established",
      {{"host", std::string(host)},
       {"client", request.remote_address},
       {"error", error.message()}});

  traffic::Exchange exchange;
  exchange.id = traffic::NewID();
  exchange.origin = traffic::kOriginProxy;
  exchange.scheme = traffic::kSchemeHTTPS;
  exchange.state = traffic::kStateFailed;
  exchange.client.address = request.remote_address;
  std::shared_ptr<httpserver::ClientOwner> own;
  exchange.client.process = co_await owners_.Name(
      request.client_owner ? *request.client_owner : own, request.remote_address);
  exchange.started_at = started;
  exchange.request.method = "CONNECT";
  traffic::URL url;
  url.scheme = "https";
  url.host = request.host.empty() ? request.target.url.host : request.host;
  url.SetEscapedPath("/");
  exchange.request.url = std::move(url);
  exchange.request.proto = request.proto;
  exchange.request.headers = request.header;
  exchange.failure = traffic::Failure{std::string(traffic::kStageTLS), std::move(phrase)};
  exchange.timing.total = (base::Now() - started).count();
  options_.sink(std::move(exchange));
}

}  // namespace dravo::proxy
