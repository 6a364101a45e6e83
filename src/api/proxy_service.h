#pragma once

// The front-end service of the proxy, and the hub of the live traffic events: saved exchanges,
// stream messages, pruning and contract analysis become named events for the front end.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/contract_model_dto.h"
#include "api/traffic_detail_dto.h"
#include "api/traffic_list_dto.h"
#include "app/hooks/contracts.h"
#include "app/proxy_controller.h"
#include "base/context.h"
#include "base/event_hub.h"
#include "base/json.h"
#include "l10n/error.h"

namespace dravo::app {
class Runtime;
}

namespace dravo::api {

class Broadcaster;
class Methods;

struct CaptureRulesDTO {
  std::string mode{};
  std::vector<std::string> hosts{};  // always an array
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("mode", &CaptureRulesDTO::mode),
                      Member("hosts", &CaptureRulesDTO::hosts)};
  }
};

struct NetworkAddressDTO {
  std::string interface_name{};
  std::string ip{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("interface", &NetworkAddressDTO::interface_name),
                      Member("ip", &NetworkAddressDTO::ip)};
  }
};

// The proxy controller's addresses of this computer, best first.
std::vector<NetworkAddressDTO> NetworkAddressDTOs(const app::ProxyController& proxy);

struct NetworkDTO {
  bool enabled = false;
  int port = 0;
  std::vector<NetworkAddressDTO> addresses{};
  std::string setup_host{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("enabled", &NetworkDTO::enabled), Member("port", &NetworkDTO::port),
                      Member("addresses", &NetworkDTO::addresses),
                      Member("setupHost", &NetworkDTO::setup_host)};
  }
};

struct TrafficPrunedDTO {
  std::string workspace_id{};
  std::int64_t through = 0;
  std::int64_t count = 0;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("workspaceId", &TrafficPrunedDTO::workspace_id),
                      Member("through", &TrafficPrunedDTO::through),
                      Member("count", &TrafficPrunedDTO::count)};
  }
};

struct ExchangeMessagesDTO {
  std::string exchange_id{};
  std::vector<ExchangeMessageDTO> messages{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("exchangeId", &ExchangeMessagesDTO::exchange_id),
                      Member("messages", &ExchangeMessagesDTO::messages)};
  }
};

struct ExchangeStreamDTO {
  std::string exchange_id{};
  StreamDTO stream{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("exchangeId", &ExchangeStreamDTO::exchange_id),
                      Member("stream", &ExchangeStreamDTO::stream)};
  }
};

// The summaries of a saved batch, in batch order, each marked when it replaced a pending row.
std::vector<ExchangeSummaryDTO> ToPublishedSummaries(const std::vector<traffic::Record>& records);

class ProxyService {
 public:
  // Registers the service's five live-event listeners on the runtime; they stay for its life and
  // emit on `broadcast`, which must outlive them. Emit is called from the producing threads.
  ProxyService(app::Runtime& runtime, Broadcaster& broadcast);

  static constexpr const char* kName = "ProxyService";
  void Bind(Methods& methods);

  app::ProxyState State(const base::Context& ctx);
  l10n::Result<app::ProxyState> Start(const base::Context& ctx);
  l10n::Result<app::ProxyState> Stop(const base::Context& ctx);
  l10n::Result<app::CertificateState> Certificate(const base::Context& ctx);
  l10n::Result<app::CertificateState> InstallCertificate(const base::Context& ctx);
  l10n::Result<app::CertificateState> UninstallCertificate(const base::Context& ctx);
  l10n::Result<CaptureRulesDTO> CaptureRules(const base::Context& ctx);
  l10n::Result<CaptureRulesDTO> SetCaptureRules(const base::Context& ctx,
                                                const CaptureRulesDTO& rules);
  NetworkDTO Network(const base::Context& ctx);
  l10n::Result<app::ProxyState> SetNetworkAccess(const base::Context& ctx, bool enabled);

 private:
  void EmitState(const app::ProxyState& state);

  app::Runtime& runtime_;
  Broadcaster& broadcast_;
  // Ended with the service, so that no event reaches it once it is gone.
  std::vector<base::Subscription> subscriptions_;
};

}  // namespace dravo::api
