#pragma once

// The one intercepting proxy of the process: the local root authority and its leaf issuer, the
// proxy server built from the settings and the runtime's callbacks, its start, stop and restart,
// its state, and the trust of the root in the user's store. The proxy records into whatever
// workspace is open and refuses to start while none is.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "app/device_log.h"
#include "base/context.h"
#include "base/json.h"
#include "base/time.h"
#include "config/settings.h"
#include "l10n/error.h"
#include "platform/certs/authority.h"
#include "platform/certs/issuer.h"
#include "platform/certs/trust_store.h"
#include "platform/netinfo/netinfo.h"
#include "platform/procinfo/resolver.h"

namespace dravo::proxy {
class Server;
}

namespace dravo::app {

class Runtime;

// Bytes of a captured body kept in all, inline or in a body file.
inline constexpr std::int64_t kMaxStoredBody = std::int64_t{50} << 20;

struct ProxyState {
  bool running = false;
  std::string address;
  base::Time started_at{};
  std::int64_t dropped = 0;
  std::int64_t skipped = 0;
  bool network = false;
  std::vector<Device> devices;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{
        Member("running", &ProxyState::running),      Member("address", &ProxyState::address),
        Member("startedAt", &ProxyState::started_at), Member("dropped", &ProxyState::dropped),
        Member("skipped", &ProxyState::skipped),      Member("network", &ProxyState::network),
        Member("devices", &ProxyState::devices)};
  }
};

// The state after an operation, and its failure.
struct ProxyAnswer {
  ProxyState state;
  std::optional<l10n::Error> error;
};

struct CertificateState {
  bool exists = false;
  bool trusted = false;
  std::string common_name;
  std::string fingerprint;
  std::string file_path;
  base::Time not_after{};
  std::vector<std::string> missing_stores;
  std::string manual_command;
  std::string trust_method;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("exists", &CertificateState::exists),
                      Member("trusted", &CertificateState::trusted),
                      Member("commonName", &CertificateState::common_name),
                      Member("fingerprint", &CertificateState::fingerprint),
                      Member("filePath", &CertificateState::file_path),
                      Member("notAfter", &CertificateState::not_after),
                      Member("missingStores", &CertificateState::missing_stores),
                      Member("manualCommand", &CertificateState::manual_command),
                      Member("trustMethod", &CertificateState::trust_method)};
  }
};

class ProxyController {
 public:
  explicit ProxyController(Runtime& runtime);
  ProxyController(const ProxyController&) = delete;
  ProxyController& operator=(const ProxyController&) = delete;
  ~ProxyController();

  ProxyAnswer Start();
  ProxyAnswer StartContext(const base::Context& ctx);
  ProxyAnswer Stop(const base::Context& ctx);
  l10n::Result<void> Shutdown(const base::Context& ctx);
  ProxyState State() const;

  l10n::Result<CertificateState> Certificate(const base::Context& ctx);
  l10n::Result<CertificateState> InstallCertificate(const base::Context& ctx);
  l10n::Result<CertificateState> UninstallCertificate(const base::Context& ctx);

  // Restarts a running proxy whose listening address differs from the new settings'.
  l10n::Result<void> ApplySettings(const config::Proxy& settings);
  // Opens the proxy to the network ("0.0.0.0") or closes it to this computer ("127.0.0.1"); a
  // running proxy moves to the new address. Closing forgets the devices seen.
  ProxyAnswer SetNetworkAccess(bool enabled);
  // The addresses devices on the network may use to reach this computer; empty when unknown.
  std::vector<netinfo::Address> NetworkAddresses() const;
  // The leaf issuer, creating the root authority when needed.
  l10n::Result<std::shared_ptr<certs::Issuer>> Issuer();

 private:
  struct Authority {
    certs::Authority authority;
    std::shared_ptr<certs::Issuer> issuer;
  };

  l10n::Result<Authority> EnsureAuthority();
  ProxyAnswer StartLocked(const base::Context& ctx);
  ProxyAnswer StopLocked(const base::Context& ctx);
  // The name of the local program owning a client connection; empty when unknown.
  // `proxy_port` and `proxy_host`: where the proxy listens, the other end of the connection.
  std::string ApplicationName(std::string_view client_address, std::uint32_t proxy_port,
                              std::string_view proxy_host);
  // The name when the lookup needs no wait; none otherwise.
  std::optional<std::string> KnownApplicationName(std::string_view client_address);
  l10n::Result<CertificateState> ChangeTrust(const base::Context& ctx, bool install);

  Runtime& runtime_;
  std::mutex lifecycle_;
  mutable std::shared_mutex mu_;
  std::optional<certs::Authority> authority_;
  std::shared_ptr<certs::Issuer> issuer_;
  std::shared_ptr<certs::TrustStore> trust_;
  std::shared_ptr<proxy::Server> server_;
  std::unique_ptr<procinfo::Resolver> owners_;
  DeviceLog devices_;
};

}  // namespace dravo::app
