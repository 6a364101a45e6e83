#include "dravomocks/control_server.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <cerrno>
#include <thread>
#include <vector>

#include "dravomocks/control_api.h"
#include "httpserver/event_loops.h"
#include "httpserver/headers.h"
#include "httpserver/listener.h"

namespace dravo::dravomocks {
namespace {

namespace asio = httpserver::asio;
using httpserver::error_code;
using httpserver::Task;
using httpserver::tcp;

constexpr int kLoops = 2;

class Adapter final : public httpserver::Handler {
 public:
  Adapter(ControlAPI& api, std::chrono::nanoseconds read) : api_(api), read_(read) {}

  Task<void> ServeHTTP(httpserver::ResponseWriter& writer,
                       httpserver::IncomingRequest& incoming) override {
    ControlRequest request;
    request.method = incoming.method;
    request.path = incoming.target.url.EscapedPath();
    request.host = incoming.host;
    request.origin = incoming.header.Get("Origin");
    request.authorization = incoming.header.Get("Authorization");
    std::optional<ControlAnswer> refused = api_.Refuse(request);
    if (!refused && incoming.body != nullptr) {
      // A body that does not arrive in time ends its connection unanswered.
      if (incoming.deadline != nullptr && incoming.conn != nullptr) {
        incoming.deadline->Arm(std::chrono::duration_cast<httpserver::Duration>(read_),
                               [conn = incoming.conn->shared_from_this()] { conn->Close(); });
      }
      bool broken = false;
      std::vector<char> chunk(16384);
      while (true) {
        auto got = co_await incoming.body->Read(std::span(chunk));
        broken = !got;
        if (!got || *got == 0) break;
        if (request.body.size() + *got > kMaxControlBody) {
          request.body_too_large = true;
          break;
        }
        request.body.append(chunk.data(), *got);
      }
      if (incoming.deadline != nullptr) incoming.deadline->Disarm();
      if (broken) {
        // Nothing is done with part of a request; the connection ends with the refusal.
        if (incoming.conn != nullptr) incoming.conn->CloseAfterResponse();
        writer.WriteHeader(400);
        (void)co_await writer.Finish({});
        co_return;
      }
    }
    ControlAnswer answer =
        refused ? std::move(*refused) : api_.Handle(base::Context::Background(), request);
    // A body left unread, or read only in part, ends the connection with the answer.
    const bool unread = incoming.body != nullptr && (refused || request.body_too_large);
    if (unread && incoming.conn != nullptr) incoming.conn->CloseAfterResponse();
    for (const auto& [name, value] : answer.headers) {
      httpserver::SetHeader(writer.header(), name, value);
    }
    writer.WriteHeader(answer.status);
    (void)co_await writer.Finish(answer.body);
    if (answer.after) answer.after();
  }

 private:
  ControlAPI& api_;
  std::chrono::nanoseconds read_;
};

}  // namespace

struct ControlServer::Impl {
  Impl(ControlAPI& api, std::chrono::nanoseconds read) : adapter(api, read) {}
  Adapter adapter;
  httpserver::EventLoops loops{kLoops};
  std::unique_ptr<httpserver::Listener> listener;
  int port = 0;
  logging::Logger logger;

  void Dismantle() {
    loops.Stop();
    if (listener) listener->DropConnections();
    loops.Clear();
    listener.reset();
  }
};

ControlServer::ControlServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ControlServer::~ControlServer() {
  if (impl_->listener) (void)Shutdown(std::chrono::seconds(0));
}

l10n::Result<std::unique_ptr<ControlServer>> ControlServer::Bind(
    int port, ControlAPI& api, logging::Logger logger, std::function<void(l10n::Error)> on_failure,
    ControlLimits limits) {
  auto impl = std::make_unique<Impl>(api, limits.read);
  impl->logger = logger;
  httpserver::ServeSettings settings{
      .read_header = std::chrono::duration_cast<httpserver::Duration>(limits.read_header),
      .idle = std::chrono::duration_cast<httpserver::Duration>(limits.idle),
      .max_connections = 0,
  };
  impl->listener = std::make_unique<httpserver::Listener>(impl->loops, impl->adapter, settings);
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
  error_code ec = impl->listener->Start(
      endpoint, [logger, on_failure = std::move(on_failure)](error_code failure) {
        logger.Warn(failure.message());
        if (on_failure) on_failure(l10n::Error::Plain(failure.message()));
      });
  if (ec) {
    impl->Dismantle();
    const bool system = ec.category() == boost::system::system_category() ||
                        ec.category() == boost::system::generic_category();
    return std::unexpected(
        system ? l10n::Error::Os("listen", "tcp 127.0.0.1:" + std::to_string(port), ec.value())
               : l10n::Error::Plain(ec.message()));
  }
  impl->port = impl->listener->LocalEndpoint().port();
  return std::unique_ptr<ControlServer>(new ControlServer(std::move(impl)));
}

int ControlServer::Port() const { return impl_->port; }

void ControlServer::Serve() { impl_->loops.Run(); }

l10n::Result<void> ControlServer::Shutdown(std::chrono::nanoseconds limit) {
  if (!impl_->listener) return {};
  const bool drained =
      impl_->listener->Stop(std::chrono::duration_cast<httpserver::Duration>(limit));
  impl_->Dismantle();
  if (!drained) {
    return std::unexpected(l10n::Error::Plain("control API shutdown: context deadline exceeded"));
  }
  return {};
}

}  // namespace dravo::dravomocks
