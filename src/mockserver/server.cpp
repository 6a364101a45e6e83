#include "mockserver/server.h"

#include <cerrno>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "httpserver/event_loops.h"
#include "httpserver/listener.h"
#include "l10n/lang.h"
#include "mockserver/engine.h"
#include "mockserver/tls.h"
#include "platform/network/address.h"

namespace dravo::mockserver {
namespace {

namespace asio = httpserver::asio;
using httpserver::error_code;
using httpserver::tcp;

l10n::Error ListenFailure(int port, const error_code& ec) {
  l10n::Error cause =
      ec.category() == boost::system::system_category() ||
              ec.category() == boost::system::generic_category()
          ? l10n::Error::Os("listen", "tcp port " + std::to_string(port), ec.value())
          : l10n::Error::Plain(ec.message());
  return l10n::Error::WithDetail<ListenError>(
      ListenError{port, cause},
      [](const ListenError& e) {
        std::string key = "mockserver.use-port";
        if (e.cause.Errno() == EADDRINUSE) key = "mockserver.port-use-another-program";
        if (e.cause.Errno() == EACCES || e.cause.Errno() == EPERM) {
          key = "mockserver.no-permission-use-port-choose";
        }
        return l10n::T(key, {{"port", std::to_string(e.port)}});
      },
      &cause);
}

std::string HostPort(std::string_view host, int port) {
  return network::JoinHostPort(host, std::to_string(port));
}

}  // namespace

// One run, from a successful Start to its Stop.
struct Running {
  std::stop_source lifetime;
  std::unique_ptr<httpserver::EventLoops> loops;
  std::unique_ptr<TLSSide> tls;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<httpserver::Listener> listener;
  tcp::endpoint bound;

  // Stops the loops, lets go of what they held, in the order the parts depend on each other.
  void Dismantle() {
    if (loops) loops->Stop();
    if (listener) listener->DropConnections();
    // Requests still in their handlers end with the loops; their hits are reported then.
    loops.reset();
    listener.reset();
    engine.reset();
  }
};

struct Server::Impl {
  explicit Impl(Options o) : options(std::move(o)) {}
  Options options;
  std::mutex lifecycle;
  mutable std::shared_mutex mu;
  std::unique_ptr<Running> running;  // under mu
  bool serving = false;              // under mu
  base::Time started_at{};           // under mu
};

Server::Server(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() { (void)Stop(); }

l10n::Result<void> Server::Start() {
  std::lock_guard lifecycle(impl_->lifecycle);
  if (IsRunning()) return {};
  const Options& options = impl_->options;
  // A run whose serving ended on its own is let go before the next one.
  std::unique_ptr<Running> old;
  {
    std::unique_lock lock(impl_->mu);
    old = std::move(impl_->running);
  }
  if (old) {
    old->lifetime.request_stop();
    old->listener->Stop(std::chrono::duration_cast<httpserver::Duration>(options.stop_timeout));
    old->Dismantle();
  }

  error_code ec;
  auto address =
      asio::ip::make_address(options.address == "localhost" ? "127.0.0.1" : options.address, ec);
  if (ec) {
    auto error = ListenFailure(options.port, ec);
    options.logger.Warn("mock server failed to bind address",
                        {{"address", options.address}, {"error", error.Message()}});
    return std::unexpected(error);
  }

  auto run = std::make_unique<Running>();
  if (options.certificates) {
    auto tls = TLSSide::New(options.certificates, options.local_names);
    if (!tls) return std::unexpected(tls.error());
    run->tls = std::move(*tls);
  }
  int threads = options.threads > 0
                    ? options.threads
                    : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  run->loops = std::make_unique<httpserver::EventLoops>(threads);
  run->engine = std::make_unique<Engine>(options, run->lifetime.get_token());
  httpserver::ServeSettings settings{
      .read_header = std::chrono::duration_cast<httpserver::Duration>(options.read_header_timeout),
      .idle = std::chrono::duration_cast<httpserver::Duration>(options.idle_timeout),
      .max_connections = options.max_connections,
  };
  run->listener = std::make_unique<httpserver::Listener>(
      *run->loops, *run->engine, settings,
      DualPrepare(run->tls.get(), options.first_byte_timeout, options.read_header_timeout));

  Running* raw = run.get();
  ec = run->listener->Start(tcp::endpoint(address, static_cast<unsigned short>(options.port)),
                            [this, raw](error_code failure) {
                              impl_->options.logger.Error("mock server stopped with error",
                                                          {{"error", failure.message()}});
                              std::unique_lock lock(impl_->mu);
                              if (impl_->running.get() == raw) impl_->serving = false;
                            });
  if (ec) {
    auto error = ListenFailure(options.port, ec);
    options.logger.Warn("mock server failed to bind address",
                        {{"address", options.address}, {"error", error.Message()}});
    run->Dismantle();
    return std::unexpected(error);
  }
  run->bound = run->listener->LocalEndpoint();
  run->loops->Run();
  std::string bound = HostPort(run->bound.address().to_string(), run->bound.port());
  {
    std::unique_lock lock(impl_->mu);
    impl_->running = std::move(run);
    impl_->serving = true;
    impl_->started_at = base::Now();
  }
  options.logger.Info("mock server started", {{"address", bound}});
  return {};
}

l10n::Result<void> Server::Stop() {
  std::lock_guard lifecycle(impl_->lifecycle);
  std::unique_ptr<Running> run;
  {
    std::unique_lock lock(impl_->mu);
    run = std::move(impl_->running);
    impl_->serving = false;
  }
  if (!run) return {};
  // Every wait, hang and slowed transfer ends now; the other requests may finish.
  run->lifetime.request_stop();
  run->listener->Stop(
      std::chrono::duration_cast<httpserver::Duration>(impl_->options.stop_timeout));
  run->Dismantle();
  impl_->options.logger.Info("mock server stopped");
  return {};
}

std::string Server::Address() const {
  return HostPort(impl_->options.address, impl_->options.port);
}

std::string Server::ListenAddress() const {
  std::shared_lock lock(impl_->mu);
  if (!impl_->running || !impl_->serving) return Address();
  const auto& bound = impl_->running->bound;
  return HostPort(bound.address().to_string(), bound.port());
}

int Server::Port() const {
  std::shared_lock lock(impl_->mu);
  if (!impl_->running || !impl_->serving) return impl_->options.port;
  return impl_->running->bound.port();
}

bool Server::IsRunning() const {
  std::shared_lock lock(impl_->mu);
  return impl_->serving;
}

base::Time Server::StartedAt() const {
  std::shared_lock lock(impl_->mu);
  return impl_->started_at;
}

}  // namespace dravo::mockserver
