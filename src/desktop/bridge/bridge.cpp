/*
 * Starts the loopback server, sends events to its pages and shuts it down. Start opens the
 * acceptor first, since the access rules need the real port, and launches the accept loop and its
 * I/O thread last. From then on Emit and CloseSessions post their work to that thread instead of
 * touching the sessions themselves. Shutdown closes the sessions, waits for the handlers and stops
 * the I/O loop at the end.
 */
#include "desktop/bridge/bridge.h"

#include <fcntl.h>
#include <openssl/rand.h>

#include <future>

#include "base/strings.h"
#include "desktop/bridge/ascii_json.h"
#include "desktop/bridge/server.h"
#include "platform/logging/spawn.h"

namespace dravo::bridge {
namespace {

// Child processes the program starts (a browser, a file manager) must not inherit the sockets.
template <class Socket>
void CloseOnExec(Socket& socket) {
  int fd = socket.native_handle();
  ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

Task<> Bridge::Impl::Accept() {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(kUse);
    if (ec) {
      // A closed acceptor or an aborted wait ends the loop; other errors are retried.
      if (!acceptor.is_open() || ec == asio::error::operation_aborted) co_return;
      // Out of descriptors or alike: wait a little instead of spinning.
      asio::steady_timer pause(ioc, std::chrono::milliseconds(50));
      co_await pause.async_wait(kUse);
      continue;
    }
    CloseOnExec(socket);
    // An event written just before a call's answer must not hold the answer back until the
    // page acknowledges the event.
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    logging::Spawn(ioc, Serve(std::move(socket)));
  }
}

void Bridge::Impl::CloseSessions() {
  // Lets Stop run after Settle without closing everything twice.
  if (sessions_closed) return;
  sessions_closed = true;
  // Without the I/O thread nothing would run the posted work, and the wait below would not end.
  if (!io_thread.joinable()) return;
  std::promise<void> closed;
  asio::post(ioc, [this, &closed] {
    beast::error_code ignored;
    acceptor.close(ignored);
    // Walks a copy, so the loop stays valid even if Close changes the set.
    for (Session* s : std::set<Session*>(sessions)) s->Close();
    closed.set_value();
  });
  closed.get_future().wait();
}

bool Bridge::Impl::Settle(std::chrono::steady_clock::time_point deadline) {
  CloseSessions();
  std::unique_lock lock(calls_mu);
  // Returns true at once when no call is left, false when the deadline passes first.
  return calls_idle.wait_until(lock, deadline, [this] { return calls == 0; });
}

// The order matters: CloseSessions needs the I/O loop running, and handlers must have ended before
// the loop stops and its thread is joined.
void Bridge::Impl::Stop() {
  if (stopped) return;
  stopped = true;
  CloseSessions();
  // Cancelled handlers finish; their replies go nowhere.
  WaitLong();
  pool.Join();
  work.reset();
  ioc.stop();
  if (io_thread.joinable()) io_thread.join();
}

l10n::Result<std::unique_ptr<Bridge>> Bridge::Start(Binding binding, Options options) {
  unsigned char raw[32];
  if (RAND_bytes(raw, sizeof raw) != 1) {
    return std::unexpected(l10n::Error::New("core.desktop.bridge.error.create-token"));
  }
  auto impl = std::make_unique<Impl>(std::move(binding), std::move(options));
  // Each step runs only if those before it succeeded. A failure closes the acceptor, so that the
  // next try can open it again.
  auto listen = [&](std::uint16_t port) {
    boost::system::error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec) CloseOnExec(impl->acceptor);
    // Connections of the last run may linger in TIME_WAIT on the preferred port.
    if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(endpoint, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    // Port 0 lets the system choose, so the number is read back for the access rules and the URL.
    if (!ec) impl->port = impl->acceptor.local_endpoint(ec).port();
    if (ec) {
      boost::system::error_code ignored;
      impl->acceptor.close(ignored);
    }
    return ec;
  };
  boost::system::error_code ec;
  if (impl->options.preferred_port != 0) ec = listen(impl->options.preferred_port);
  // A preferred port that cannot be had, say because another process listens on it, is no failure:
  // any free one serves instead.
  if (impl->options.preferred_port == 0 || ec) ec = listen(0);
  if (ec) {
    impl->pool.Join();
    return std::unexpected(
        l10n::Error::Wrap(l10n::Error::Plain(ec.message()), "core.desktop.bridge.error.start"));
  }
  // Must come before Accept, because Serve uses access for each request. The 32 random bytes
  // become a token of 64 hex digits.
  impl->access.emplace(impl->port, base::HexLower(raw, sizeof raw));
  logging::Spawn(impl->ioc, impl->Accept());
  // The pointer stays valid when impl moves into the Bridge: the unique_ptr moves, the Impl does
  // not.
  impl->io_thread = std::jthread([ioc = &impl->ioc] { ioc->run(); });
  return std::unique_ptr<Bridge>(new Bridge(std::move(impl)));
}

Bridge::Bridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Bridge::~Bridge() { impl_->Stop(); }

bool Bridge::Settle(std::chrono::milliseconds grace) {
  return impl_->Settle(std::chrono::steady_clock::now() + grace);
}

std::string Bridge::URL() const {
  return impl_->access->origin() + "/?" + std::string(kTokenParameter) + "=" +
         impl_->access->token();
}

std::string Bridge::Origin() const { return impl_->access->origin(); }

std::uint16_t Bridge::Port() const { return impl_->port; }

const std::string& Bridge::Token() const { return impl_->access->token(); }

bool Bridge::Connected() const { return impl_->connected.load() > 0; }

void Bridge::Emit(std::string_view name, const std::vector<std::string>& data) {
  json::Writer w;
  w.BeginObject();
  w.Key("type");
  w.String("event");
  w.Key("name");
  w.String(name);
  if (data.size() == 1) {
    w.Key("data");
    w.Raw(data.front());
  } else if (data.size() > 1) {
    w.Key("data");
    w.BeginArray();
    for (const auto& value : data) w.Raw(value);
    w.EndArray();
  }
  w.EndObject();
  auto text = std::move(w).Finish();
  if (!text) return;
  // The text is escaped once for all pages, on the caller's thread. The posted work holds a plain
  // pointer to Impl, which Stop keeps alive until the I/O thread has been joined.
  asio::post(impl_->ioc, [impl = impl_.get(), message = AsciiJson(std::move(*text))] {
    for (Session* s : std::set<Session*>(impl->sessions)) s->Send(message);
  });
}

}  // namespace dravo::bridge
