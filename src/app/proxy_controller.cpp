#include "app/proxy_controller.h"

#include <utility>

#include "app/breakpoints/breakpoints.h"
#include "app/mocks/stub_answer.h"
#include "app/runtime.h"
#include "app/session_spool.h"
#include "app/shared/errors.h"
#include "base/scope_guard.h"
#include "platform/certs/certificate.h"
#include "platform/netinfo/netinfo.h"
#include "platform/network/address.h"
#include "platform/truststore/nss_root_store.h"
#include "proxy/server.h"

namespace dravo::app {

using namespace std::chrono_literals;

namespace {

constexpr auto kRestartStopTimeout = 10s;

std::shared_ptr<const truststore::RootStore> UserRootStore() {
  auto database = truststore::NssRootStore::UserDatabase();
  return std::make_shared<truststore::NssRootStore>(database ? *database : std::filesystem::path());
}

}  // namespace

ProxyController::ProxyController(Runtime& runtime)
    : runtime_(runtime), owners_(std::make_unique<procinfo::Resolver>()) {}

ProxyController::~ProxyController() {
  std::shared_ptr<proxy::Server> server;
  {
    std::unique_lock lock(mu_);
    server = std::move(server_);
  }
  if (server) (void)server->Stop();
}

l10n::Result<ProxyController::Authority> ProxyController::EnsureAuthority() {
  std::unique_lock lock(mu_);
  if (authority_ && issuer_) return Authority{*authority_, issuer_};
  auto authority = certs::LoadOrCreate(runtime_.Paths().data / "Certificates");
  if (!authority) return std::unexpected(authority.error());
  auto issuer = certs::Issuer::New(*authority);
  if (!issuer) return std::unexpected(issuer.error());
  authority_ = *authority;
  issuer_ = *issuer;
  trust_ = std::make_shared<certs::TrustStore>(*authority, UserRootStore());
  runtime_.Logger().Info("root certificate ready",
                         {{"fingerprint", authority->GetInfo().fingerprint}});
  return Authority{*authority_, issuer_};
}

l10n::Result<std::shared_ptr<certs::Issuer>> ProxyController::Issuer() {
  auto authority = EnsureAuthority();
  if (!authority) return std::unexpected(authority.error());
  return authority->issuer;
}

ProxyAnswer ProxyController::Start() { return StartContext(base::Context::Background()); }

ProxyAnswer ProxyController::StartContext(const base::Context& ctx) {
  std::lock_guard lock(lifecycle_);
  return StartLocked(ctx);
}

ProxyAnswer ProxyController::Stop(const base::Context& ctx) {
  std::lock_guard lock(lifecycle_);
  return StopLocked(ctx);
}

l10n::Result<void> ProxyController::Shutdown(const base::Context& ctx) {
  auto answer = Stop(ctx);
  if (answer.error) return std::unexpected(*answer.error);
  return {};
}

ProxyAnswer ProxyController::StartLocked(const base::Context&) {
  if (!runtime_.Session()) return {State(), kNeedsWorkspace};
  auto authority = EnsureAuthority();
  if (!authority) return {State(), authority.error()};
  const config::Proxy settings = runtime_.Config().Current().proxy;

  std::shared_ptr<proxy::Server> server;
  {
    std::unique_lock lock(mu_);
    if (server_ && server_->IsRunning()) {
      lock.unlock();
      return {State(), std::nullopt};
    }
    Runtime& rt = runtime_;
    proxy::Options options;
    options.address = settings.listen_address;
    options.port = static_cast<int>(settings.port);
    options.issuer = authority->issuer;
    options.max_inline_body = settings.max_inline_body;
    options.max_stored_body = kMaxStoredBody;
    options.spool = std::make_shared<SessionSpool>(rt);
    options.stages = [&rt](std::string_view method, std::string_view host, std::string_view path) {
      return rt.BreakpointStages(method, host, path);
    };
    options.pause = [&rt](std::stop_token stop, const proxy::Paused& paused) {
      return rt.Breakpoints().Pause(std::move(stop), paused);
    };
    options.logger = rt.Logger();
    options.sink = [&rt](traffic::Exchange exchange) { rt.Accept(std::move(exchange)); };
    options.room = [&rt](std::function<void()> ready) { return rt.WhenRoom(std::move(ready)); };
    options.intercept = [&rt](std::string_view host) { return rt.Intercepts(host); };
    options.owner = [this, port = static_cast<std::uint32_t>(settings.port),
                     host = settings.listen_address](std::string_view client) {
      return ApplicationName(client, port, host);
    };
    options.known_owner = [this](std::string_view client) { return KnownApplicationName(client); };
    options.on_client = [this](std::string_view host) { devices_.Observe(host, base::Now()); };
    options.respond = [&rt](const proxy::StubRequest& request, proxy::StubAnswer answer) {
      AnswerStub([&rt](const proxy::StubRequest& asked) { return rt.Respond(asked); }, request,
                 std::move(answer));
    };
    options.may_respond = [&rt] { return rt.MayRespond(); };
    // Mock rules are matched in memory, as the mock servers match theirs on their loops.
    options.respond_on_loop = true;
    options.chaos = [&rt](std::string_view method, std::string_view host, std::string_view path) {
      return rt.Chaos(method, host, path);
    };
    options.certificate = authority->authority.certificate();
    options.capture_streams = settings.capture_websocket;
    options.stream_sink = [&rt](traffic::ID id, traffic::Stream stream) {
      rt.AcceptStream(id, stream);
    };
    options.message_sink = [&rt](traffic::ID id, std::vector<traffic::Message> messages) {
      rt.AcceptMessages(id, messages);
    };
    server = std::make_shared<proxy::Server>(std::move(options));
    server_ = server;
  }
  if (auto started = server->Start(); !started) {
    {
      std::unique_lock lock(mu_);
      if (server_ == server) server_.reset();
    }
    return {State(), started.error()};
  }
  return {State(), std::nullopt};
}

ProxyAnswer ProxyController::StopLocked(const base::Context&) {
  // Held exchanges go on, now and again once the server is down, whatever happens.
  runtime_.Breakpoints().ReleaseAll();
  base::ScopeGuard release([this] { runtime_.Breakpoints().ReleaseAll(); });
  std::shared_ptr<proxy::Server> server;
  {
    std::shared_lock lock(mu_);
    server = server_;
  }
  if (server) {
    if (auto stopped = server->Stop(); !stopped) return {State(), stopped.error()};
  }
  return {State(), std::nullopt};
}

ProxyState ProxyController::State() const {
  std::shared_ptr<proxy::Server> server;
  {
    std::shared_lock lock(mu_);
    server = server_;
  }
  const config::Proxy settings = runtime_.Config().Current().proxy;
  ProxyState state;
  state.address = network::JoinHostPort(settings.listen_address, std::to_string(settings.port));
  state.dropped = runtime_.Dropped();
  state.skipped = runtime_.Skipped();
  state.network = !netinfo::IsLoopback(settings.listen_address);
  state.devices = devices_.List();
  if (server) {
    state.running = server->IsRunning();
    state.address = server->Address();
    state.started_at = server->StartedAt();
  }
  return state;
}

l10n::Result<CertificateState> ProxyController::Certificate(const base::Context& ctx) {
  auto authority = EnsureAuthority();
  if (!authority) return std::unexpected(authority.error());
  const certs::Info info = authority->authority.GetInfo();
  CertificateState state{.exists = true,
                         .trusted = false,
                         .common_name = info.common_name,
                         .fingerprint = info.fingerprint,
                         .file_path = info.file_path,
                         .not_after = info.not_after,
                         .missing_stores = {},
                         .manual_command = {},
                         .trust_method = {}};
  std::shared_ptr<certs::TrustStore> trust;
  {
    std::shared_lock lock(mu_);
    trust = trust_;
  }
  if (trust) {
    certs::Trust found;
    if (auto checked = trust->Check(ctx.token()); checked) {
      found = *checked;
    } else {
      runtime_.Logger().Warn("check certificate trust", {{"error", checked.error()}});
    }
    state.trusted = found.trusted;
    state.missing_stores = found.missing;
    state.manual_command = trust->ManualCommand(found);
    state.trust_method = std::string(trust->Method());
  }
  return state;
}

l10n::Result<CertificateState> ProxyController::InstallCertificate(const base::Context& ctx) {
  return ChangeTrust(ctx, true);
}

l10n::Result<CertificateState> ProxyController::UninstallCertificate(const base::Context& ctx) {
  return ChangeTrust(ctx, false);
}

l10n::Result<CertificateState> ProxyController::ChangeTrust(const base::Context& ctx,
                                                            bool install) {
  if (auto authority = EnsureAuthority(); !authority) return std::unexpected(authority.error());
  std::shared_ptr<certs::TrustStore> trust;
  {
    std::shared_lock lock(mu_);
    trust = trust_;
  }
  auto changed = install ? trust->Install(ctx.token()) : trust->Uninstall(ctx.token());
  if (!changed) return std::unexpected(changed.error());
  runtime_.Logger().Info(install ? "root certificate installed as trusted"
                                 : "root certificate removed from trusted");
  return Certificate(ctx);
}

l10n::Result<void> ProxyController::ApplySettings(const config::Proxy& settings) {
  std::lock_guard lock(lifecycle_);
  std::shared_ptr<proxy::Server> server;
  {
    std::shared_lock read(mu_);
    server = server_;
  }
  if (!server || !server->IsRunning()) return {};
  const std::string wanted =
      network::JoinHostPort(settings.listen_address, std::to_string(settings.port));
  if (server->Address() == wanted) return {};
  if (auto stopped = StopLocked(base::Context::Background().WithTimeout(kRestartStopTimeout));
      stopped.error) {
    return std::unexpected(*stopped.error);
  }
  if (auto started = StartLocked(base::Context::Background()); started.error) {
    return std::unexpected(*started.error);
  }
  return {};
}

ProxyAnswer ProxyController::SetNetworkAccess(bool enabled) {
  auto updated = runtime_.Config().Update([enabled](config::Config& config) {
    config.proxy.listen_address = enabled ? "0.0.0.0" : "127.0.0.1";
  });
  if (!updated) return {State(), updated.error()};
  if (!enabled) devices_.Reset();
  if (auto applied = ApplySettings(updated->proxy); !applied) return {State(), applied.error()};
  return {State(), std::nullopt};
}

std::vector<netinfo::Address> ProxyController::NetworkAddresses() const {
  auto addresses = netinfo::LocalAddresses();
  if (!addresses) {
    runtime_.Logger().Warn("detect network addresses", {{"error", addresses.error()}});
    return {};
  }
  return *addresses;
}

std::optional<std::string> ProxyController::KnownApplicationName(std::string_view client_address) {
  if (!owners_) return std::string();
  std::optional<procinfo::Owner> owner;
  if (!owners_->TryLookup(client_address, owner)) return std::nullopt;
  return owner ? owner->name : std::string();
}

std::string ProxyController::ApplicationName(std::string_view client_address,
                                             std::uint32_t proxy_port,
                                             std::string_view proxy_host) {
  if (!owners_) return {};
  auto owner = owners_->Lookup(client_address, proxy_port, proxy_host);
  return owner ? owner->name : std::string();
}

}  // namespace dravo::app
