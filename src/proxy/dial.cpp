#include "proxy/dial.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

#include "platform/egress/policy.h"
#include "platform/network/system.h"
#include "proxy/guard/client_guard.h"
#include "proxy/upstream_error.h"

namespace dravo::proxy {
namespace {

tcp::endpoint EndpointOf(const network::Address& address, unsigned short port) {
  if (address.Is4()) {
    // The last four bytes of the mapped form: a copy whose size the compiler can see.
    const auto& mapped = address.Bytes16();
    asio::ip::address_v4::bytes_type b;
    std::copy(mapped.end() - b.size(), mapped.end(), b.begin());
    return {asio::ip::address_v4(b), port};
  }
  asio::ip::address_v6::bytes_type b;
  const auto& bytes = address.Bytes16();
  std::copy(bytes.begin(), bytes.end(), b.begin());
  asio::ip::address_v6 v6(b);
  if (!address.zone().empty()) {
    error_code ignored;
    auto scoped = asio::ip::make_address_v6(address.String(), ignored);
    if (!ignored) v6 = scoped;
  }
  return {v6, port};
}

void SetKeepAlive(tcp::socket& socket, Duration period) {
  error_code ignored;
  socket.set_option(asio::socket_base::keep_alive(true), ignored);
  socket.set_option(tcp::no_delay(true), ignored);
  int seconds = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(period).count());
  int fd = socket.native_handle();
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
}

Task<l10n::Result<std::vector<network::Address>>> Lookup(base::WorkPool& blocking,
                                                         const network::Resolver& resolver,
                                                         const std::string& host) {
  if (auto literal = network::Address::Parse(host)) {
    co_return std::vector<network::Address>{*literal};
  }
  auto resolved = co_await RunBlocking(
      blocking, [&] { return resolver ? resolver(host) : network::Resolve(host); });
  if (!resolved || resolved->empty()) {
    NetFailure f;
    f.kind = NetFailure::Kind::kResolve;
    f.op = "dial";
    f.host = host;
    f.detail = "no such host";
    co_return std::unexpected(NetError(std::move(f)));
  }
  co_return std::move(*resolved);
}

}  // namespace

Task<l10n::Result<Dialled>> Dial(asio::any_io_executor io, base::WorkPool& blocking,
                                 const DialSettings& settings, const DialRequest& request,
                                 RequestContext* context) {
  auto deadline = std::chrono::steady_clock::now() + settings.timeout;
  unsigned port = 0;
  for (char c : request.port) port = port * 10 + static_cast<unsigned>(c - '0');
  if (request.port.empty() || port > 65535) {
    co_return std::unexpected(l10n::Error::Plain("invalid port \"" + request.port + "\""));
  }

  // A request its client has already reset takes no turn in the blocking pool.
  if (context && context->cancelled()) co_return std::unexpected(Cancelled());
  auto addresses = co_await Lookup(blocking, settings.resolver, request.host);
  if (!addresses) co_return std::unexpected(addresses.error());
  if (context && context->cancelled()) co_return std::unexpected(Cancelled());
  if (request.forbidden) {
    for (const network::Address& address : *addresses) {
      if (request.forbidden(address)) co_return std::unexpected(guard::kDevicesCannotReachComputer);
    }
    addresses->resize(1);
  }
  bool test = settings.egress && !egress::HostAllowed(settings.egress.get(), request.host);

  std::optional<l10n::Error> first_error;
  for (std::size_t i = 0; i < addresses->size(); ++i) {
    const network::Address& address = (*addresses)[i];
    std::string text = network::JoinHostPort(address.String(), request.port);
    if (test) {
      if (auto allowed = egress::Check(settings.egress.get(), address); !allowed) {
        if (!first_error) first_error = allowed.error();
        continue;
      }
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      if (!first_error) first_error = TimedOut("dial tcp", text);
      break;
    }
    // Like the usual dialers: later addresses keep a share of the time that is left.
    Duration share = (deadline - now) / static_cast<long>(addresses->size() - i);
    share = std::max<Duration>(share, std::min<Duration>(deadline - now, std::chrono::seconds(2)));

    tcp::endpoint endpoint = EndpointOf(address, static_cast<unsigned short>(port));
    tcp::socket socket(io);
    RequestContext::Registration cancel;
    if (context)
      cancel = context->OnCancel([&socket] {
        error_code ignored;
        socket.cancel(ignored);
      });
    auto connected = co_await WithTimeout(
        socket.async_connect(endpoint, asio::as_tuple(asio::use_awaitable)), share);
    cancel.Reset();
    if (context && context->cancelled()) co_return std::unexpected(Cancelled());
    if (!connected) {
      if (!first_error) first_error = TimedOut("dial tcp", text);
      continue;
    }
    if (auto [ec] = *connected; ec) {
      if (!first_error) first_error = FromCode(ec, "dial", "tcp " + text);
      continue;
    }
    SetKeepAlive(socket, settings.keep_alive);
    co_return Dialled{std::move(socket), std::move(text)};
  }
  co_return std::unexpected(*first_error);
}

}  // namespace dravo::proxy
