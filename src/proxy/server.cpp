// The server's lifecycle: its threads, listening, accepting, and a graceful stop.

#include <openssl/ssl.h>

#include <algorithm>

#include "proxy/address.h"
#include "proxy/server_impl.h"

namespace dravo::proxy {
namespace {

constexpr std::int64_t kDefaultInlineBody = 262144;
constexpr Duration kSweepPeriod = std::chrono::seconds(15);
// A connection closes at once on its loop; the limit is for a loop that stays busy.
constexpr Duration kHttp2StopLimit = std::chrono::seconds(5);

int ThreadCount(int wanted) {
  if (wanted > 0) return wanted;
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores / 2, 2, 8);
}

Options WithDefaults(Options options) {
  if (options.max_inline_body <= 0) options.max_inline_body = kDefaultInlineBody;
  if (!options.stages || !options.pause) {
    options.stages = [](std::string_view, std::string_view, std::string_view) { return Holds{}; };
  }
  if (!options.sink) options.sink = [](traffic::Exchange) {};
  if (!options.intercept) options.intercept = [](std::string_view) { return true; };
  if (!options.on_client) options.on_client = [](std::string_view) {};
  return options;
}

bool Temporary(const error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
         ec.value() == ENFILE;
}

}  // namespace

struct Server::Impl::Serving {
  explicit Serving(asio::io_context& io)
      : executor(io.get_executor()), acceptor(std::make_shared<tcp::acceptor>(executor)) {}
  asio::any_io_executor executor;
  std::shared_ptr<tcp::acceptor> acceptor;
  std::atomic<bool> stopping{false};
};

Server::Impl::Impl(Options options, Tuning tuning)
    : options_(WithDefaults(std::move(options))),
      tuning_(std::move(tuning)),
      blocking_(8),
      tls_(ssl::context::tls_client),
      guard_(tuning_.interfaces),
      setup_() {
  SSL_CTX* ctx = tls_.native_handle();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  static constexpr unsigned char kAlpn[] = "\x08http/1.1";
  SSL_CTX_set_alpn_protos(ctx, kAlpn, sizeof kAlpn - 1);
  tls_.set_verify_mode(ssl::verify_peer);
  error_code ec;
  if (options_.upstream_tls && !options_.upstream_tls->root_certificates_pem.empty()) {
    const std::string& pem = options_.upstream_tls->root_certificates_pem;
    tls_.add_certificate_authority(asio::buffer(pem), ec);
  } else {
    tls_.set_default_verify_paths(ec);
  }
  if (ec) Log(logging::kWarn, "load upstream trust roots", {{"error", ec.message()}});

  TransportSettings settings = tuning_.transport;
  settings.dial.egress = options_.egress;
  transport_ = std::make_unique<Transport>(blocking_, settings, tls_, nullptr);
  remote_transport_ = std::make_unique<Transport>(
      blocking_, settings, tls_,
      [this](const network::Address& address) { return guard_.ForbiddenAddress(address); });

  int threads = ThreadCount(tuning_.threads);
  for (int i = 0; i < threads; ++i) {
    ios_.push_back(std::make_unique<Loop>(1));
    works_.push_back(asio::make_work_guard(*ios_.back()));
  }
  for (auto& io : ios_) threads_.emplace_back([io = io.get()] { io->run(); });

  // Idle upstream connections past their time are closed even when no request comes.
  sweep_.emplace(io());
  asio::co_spawn(
      io(),
      [this]() -> Task<void> {
        while (true) {
          sweep_->expires_after(kSweepPeriod);
          auto [ec] = co_await sweep_->async_wait(asio::as_tuple(asio::use_awaitable));
          if (ec) co_return;
          transport_->CloseIdle(true);
          remote_transport_->CloseIdle(true);
        }
      },
      asio::detached);
}

Server::Impl::~Impl() {
  (void)Stop();
  // Upstream HTTP/2 connections end, and fail their streams, while the loops still run.
  transport_->StopHttp2(kHttp2StopLimit);
  remote_transport_->StopHttp2(kHttp2StopLimit);
  asio::post(io(), [this] { sweep_->cancel(); });
  works_.clear();
  // Connections still finishing after a forced stop end with the event loops.
  for (auto& io : ios_) io->stop();
  threads_.clear();
  blocking_.stop();
  blocking_.join();
  sweep_.reset();
  transport_->CloseIdle();
  remote_transport_->CloseIdle();
  // Pending coroutines go first, while everything they refer to still exists.
  for (auto& io : ios_) io->shutdown();
  // Connections that had no turn to leave the set hold sockets and timers of the loops.
  std::set<std::shared_ptr<ClientConn>> left;
  {
    std::lock_guard lock(conns_mu_);
    left.swap(conns_);
  }
  left.clear();
  for (auto& io : ios_) io.reset();
}

l10n::Result<void> Server::Impl::Start() {
  std::lock_guard lifecycle(lifecycle_);
  {
    std::shared_lock lock(mu_);
    if (running_) return {};
  }
  std::string address = Address();
  tcp::resolver resolver(io());
  error_code ec;
  auto endpoints = resolver.resolve(options_.address, std::to_string(options_.port),
                                    tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (!ec && endpoints.empty()) ec = asio::error::host_not_found;
  if (ec) return std::unexpected(DescribeListenError(ec, false, address));
  tcp::endpoint endpoint = endpoints.begin()->endpoint();

  auto serving = std::make_shared<Serving>(io());
  tcp::acceptor& acceptor = *serving->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(DescribeListenError(ec, true, address));
  std::string actual = EndpointText(acceptor.local_endpoint(ec));

  {
    std::unique_lock lock(mu_);
    serving_ = serving;
    running_ = true;
    started_at_ = base::Now();
    listen_address_ = actual;
    lifetime_ = std::make_shared<std::stop_source>();
  }
  Log(logging::kInfo, "proxy started", {{"address", actual}});
  asio::co_spawn(serving->executor, Accept(serving), asio::detached);
  return {};
}

Task<void> Server::Impl::Accept(std::shared_ptr<Serving> serving) {
  Duration backoff{};
  while (true) {
    asio::any_io_executor loop = ios_[next_io_++ % ios_.size()]->get_executor();
    auto [ec, socket] =
        co_await serving->acceptor->async_accept(loop, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (serving->stopping || ec == asio::error::operation_aborted) break;
      if (Temporary(ec)) {
        backoff =
            std::min<Duration>(backoff == Duration{} ? std::chrono::milliseconds(5) : backoff * 2,
                               std::chrono::seconds(1));
        co_await Sleep(backoff);
        continue;
      }
      Log(logging::kError, "proxy stopped with error", {{"error", ec.message()}});
      std::unique_lock lock(mu_);
      if (serving_ == serving) running_ = false;
      break;
    }
    backoff = {};
    Register(std::make_shared<ClientConn>(std::move(socket), loop, *this, tuning_.serve), serving);
  }
}

void Server::Impl::Register(std::shared_ptr<ClientConn> conn,
                            const std::shared_ptr<Serving>& serving) {
  {
    std::lock_guard lock(conns_mu_);
    conns_.insert(conn);
  }
  asio::co_spawn(conn->executor(), conn->Run(),
                 [this, conn](std::exception_ptr) { Unregister(conn); });
  if (serving->stopping) conn->Shutdown();
}

void Server::Impl::Unregister(const std::shared_ptr<ClientConn>& conn) {
  std::lock_guard lock(conns_mu_);
  conns_.erase(conn);
  conns_cv_.notify_all();
}

l10n::Result<void> Server::Impl::Stop() {
  std::lock_guard lifecycle(lifecycle_);
  std::shared_ptr<Serving> serving;
  std::shared_ptr<std::stop_source> lifetime;
  std::map<int, std::function<void()>> tunnels;
  {
    std::unique_lock lock(mu_);
    serving = std::exchange(serving_, nullptr);
    lifetime = std::exchange(lifetime_, nullptr);
    running_ = false;
    tunnels.swap(tunnels_);
  }
  if (!serving) return {};

  serving->stopping = true;
  if (lifetime) lifetime->request_stop();
  for (auto& [id, close] : tunnels) close();
  asio::post(serving->executor, [acceptor = serving->acceptor] {
    error_code ignored;
    acceptor->close(ignored);
  });

  // Connections waiting for a request close now; the others after their response, within the
  // shutdown time; then every connection left is closed at once.
  std::vector<std::shared_ptr<ClientConn>> open;
  {
    std::lock_guard lock(conns_mu_);
    open.assign(conns_.begin(), conns_.end());
  }
  for (auto& conn : open) conn->Shutdown();
  open.clear();
  {
    std::unique_lock lock(conns_mu_);
    bool drained = conns_cv_.wait_for(lock, tuning_.shutdown, [&] { return conns_.empty(); });
    if (!drained) open.assign(conns_.begin(), conns_.end());
  }
  for (auto& conn : open) conn->Close();

  transport_->CloseIdle();
  remote_transport_->CloseIdle();
  Log(logging::kInfo, "proxy stopped");
  return {};
}

std::string Server::Impl::Address() const { return FormatAddress(options_.address, options_.port); }

std::string Server::Impl::ListenAddress() const {
  std::shared_lock lock(mu_);
  if (serving_) return listen_address_;
  return Address();
}

bool Server::Impl::IsRunning() const {
  std::shared_lock lock(mu_);
  return running_;
}

base::Time Server::Impl::StartedAt() const {
  std::shared_lock lock(mu_);
  return started_at_;
}

ActivityReport Server::Impl::GetActivity() const {
  ActivityReport report;
  report.in_flight = activity_.InFlight();
  if (report.in_flight <= 0) {
    report.in_flight = 0;
    report.idle = activity_.Idle();
  }
  return report;
}

std::stop_token Server::Impl::Lifetime() const {
  std::shared_lock lock(mu_);
  return lifetime_ ? lifetime_->get_token() : std::stop_token{};
}

Server::Impl::TunnelHandle Server::Impl::TrackTunnel(std::function<void()> close) {
  int id = 0;
  {
    std::unique_lock lock(mu_);
    if (running_) {
      id = ++next_tunnel_;
      tunnels_.emplace(id, close);
    }
  }
  if (id == 0) {
    close();
    return {};
  }
  return TunnelHandle(this, id);
}

Server::Impl::TunnelHandle::~TunnelHandle() {
  if (!impl_) return;
  std::unique_lock lock(impl_->mu_);
  impl_->tunnels_.erase(id_);
}

void Server::Impl::Log(logging::Level level, std::string_view message,
                       const logging::Attrs& attrs) const {
  options_.logger.Log(level, message, attrs);
}

// ---------------------------------------------------------------------------------------------

Server::Server(Options options) : impl_(std::make_shared<Impl>(std::move(options), Tuning{})) {}

Server::~Server() = default;

l10n::Result<void> Server::Start() { return impl_->Start(); }
l10n::Result<void> Server::Stop() { return impl_->Stop(); }
std::string Server::Address() const { return impl_->Address(); }
std::string Server::ListenAddress() const { return impl_->ListenAddress(); }
bool Server::IsRunning() const { return impl_->IsRunning(); }
base::Time Server::StartedAt() const { return impl_->StartedAt(); }
ActivityReport Server::Activity() const { return impl_->GetActivity(); }

}  // namespace dravo::proxy
