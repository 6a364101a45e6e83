// The server's lifecycle: its threads, listening, accepting, and a graceful stop.

#include <openssl/ssl.h>

#include <algorithm>

#include "platform/logging/spawn.h"
#include "proxy/address.h"
#include "proxy/server_impl.h"

namespace dravo::proxy {
namespace {

constexpr std::int64_t kDefaultInlineBody = 262144;
constexpr Duration kSweepPeriod = std::chrono::seconds(15);
// A connection closes at once on its loop; the limit is for a loop that stays busy.
constexpr Duration kHTTP2StopLimit = std::chrono::seconds(5);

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

}  // namespace

Server::Impl::Impl(Options options, Tuning tuning)
    : options_(WithDefaults(std::move(options))),
      tuning_(std::move(tuning)),
      loops_(ThreadCount(tuning_.threads)),
      blocking_(8),
      owners_(options_.owner, options_.known_owner, tuning_.owner_limit),
      holder_(
          options_.pause, [this] { return HoldLifetime(); }, guard_),
      hold_(holder_),
      stub_(options_.respond, options_.may_respond, blocking_, *this, options_.respond_on_loop),
      chaos_(effects_, options_),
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

  loops_.Run();
  listener_ = std::make_unique<httpserver::Listener>(loops_, *this, tuning_.serve);

  // Idle upstream connections past their time are closed even when no request comes.
  sweep_.emplace(io());
  logging::Spawn(io(), [this]() -> Task<void> {
    while (true) {
      sweep_->expires_after(kSweepPeriod);
      auto [waited] = co_await sweep_->async_wait(asio::as_tuple(asio::use_awaitable));
      if (waited) co_return;
      transport_->CloseIdle(true);
      remote_transport_->CloseIdle(true);
    }
  });
}

Server::Impl::~Impl() {
  (void)Stop();
  // Upstream HTTP/2 connections end, and fail their streams, while the loops still run.
  transport_->StopHTTP2(kHTTP2StopLimit);
  remote_transport_->StopHTTP2(kHTTP2StopLimit);
  asio::post(io(), [this] { sweep_->cancel(); });
  // Connections still finishing after a forced stop end with the event loops.
  loops_.Stop();
  // Holds still waiting end now; what they report goes to loops that no longer run.
  holder_.Stop();
  owners_.Stop();
  blocking_.Stop();
  blocking_.Join();
  blocking_.DropQueued();
  sweep_.reset();
  transport_->CloseIdle();
  remote_transport_->CloseIdle();
  // Pending coroutines go first, while everything they refer to still exists.
  loops_.Shutdown();
  listener_->DropConnections();
  listener_.reset();
  loops_.Clear();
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

  ec = listener_->Start(endpoint, [this](error_code failure) {
    Log(logging::kError, "proxy stopped with error", {{"error", failure.message()}});
    std::unique_lock lock(mu_);
    running_ = false;
  });
  if (ec) return std::unexpected(DescribeListenError(ec, true, address));
  std::string actual = EndpointText(listener_->LocalEndpoint());

  {
    std::unique_lock lock(mu_);
    serving_ = true;
    running_ = true;
    started_at_ = base::Now();
    listen_address_ = actual;
    lifetime_ = std::make_shared<std::stop_source>();
  }
  Log(logging::kInfo, "proxy started", {{"address", actual}});
  return {};
}

l10n::Result<void> Server::Impl::Stop(std::optional<Duration> limit) {
  std::lock_guard lifecycle(lifecycle_);
  bool serving = false;
  std::shared_ptr<std::stop_source> lifetime;
  std::map<int, std::function<void()>> tunnels;
  {
    std::unique_lock lock(mu_);
    serving = std::exchange(serving_, false);
    lifetime = std::exchange(lifetime_, nullptr);
    running_ = false;
    tunnels.swap(tunnels_);
  }
  if (!serving) return {};

  if (lifetime) lifetime->request_stop();
  for (auto& [id, close] : tunnels) close();
  listener_->Stop(std::max(limit.value_or(tuning_.shutdown), Duration::zero()));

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

std::stop_token Server::Impl::HoldLifetime() const {
  // Once stopped there is no lifetime left: a hold then never starts.
  static const std::stop_source kEnded = [] {
    std::stop_source ended;
    ended.request_stop();
    return ended;
  }();
  std::shared_lock lock(mu_);
  return lifetime_ ? lifetime_->get_token() : kEnded.get_token();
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
l10n::Result<void> Server::Stop(std::chrono::nanoseconds limit) {
  return impl_->Stop(std::chrono::duration_cast<Duration>(limit));
}
std::string Server::Address() const { return impl_->Address(); }
std::string Server::ListenAddress() const { return impl_->ListenAddress(); }
bool Server::IsRunning() const { return impl_->IsRunning(); }
base::Time Server::StartedAt() const { return impl_->StartedAt(); }
ActivityReport Server::Activity() const { return impl_->GetActivity(); }

}  // namespace dravo::proxy
