#include "api/proxy_service.h"

#include "api/contract_dto.h"
#include "api/methods.h"
#include "api/settings_service.h"
#include "api/shell.h"
#include "api/traffic_detail_dto.h"
#include "api/traffic_list_dto.h"
#include "app/hooks/contracts.h"
#include "app/runtime.h"
#include "app/shared/events.h"
#include "app/traffic/listeners.h"
#include "platform/netinfo/netinfo.h"
#include "proxy/guard/setup_site.h"

namespace dravo::api {

namespace {

CaptureRulesDTO ToCaptureRulesDTO(const workspace::CaptureRules& rules) {
  return CaptureRulesDTO{.mode = rules.mode, .hosts = rules.hosts};
}

// The answer of a controller operation as the call's result.
l10n::Result<app::ProxyState> Answered(app::ProxyAnswer answer) {
  if (answer.error) return std::unexpected(std::move(*answer.error));
  return std::move(answer.state);
}

}  // namespace

std::vector<ExchangeSummaryDTO> ToPublishedSummaries(const std::vector<traffic::Record>& records) {
  std::vector<ExchangeSummaryDTO> summaries;
  summaries.reserve(records.size());
  for (const auto& record : records) {
    ExchangeSummaryDTO dto = ToSummaryDTO(record.Summary());
    dto.updated = record.updated;
    summaries.push_back(std::move(dto));
  }
  return summaries;
}

ProxyService::ProxyService(app::Runtime& runtime, Broadcaster& broadcast)
    : runtime_(runtime), broadcast_(broadcast) {
  base::EventHub& events = runtime_.Events();
  subscriptions_.push_back(
      events.Subscribe<app::ExchangesRecorded>([&broadcast](const app::ExchangesRecorded& event) {
        // Every saved batch comes here: with no page to show it, nothing is encoded.
        if (!broadcast.Listening()) return;
        EmitValue(broadcast, "proxy:exchanges", ToPublishedSummaries(event.records));
      }));
  subscriptions_.push_back(
      events.Subscribe<app::TrafficPruned>([&broadcast](const app::TrafficPruned& event) {
        EmitValue(broadcast, "proxy:traffic-pruned",
                  TrafficPrunedDTO{.workspace_id = event.workspace,
                                   .through = event.pruned.through,
                                   .count = event.pruned.count});
      }));
  subscriptions_.push_back(
      events.Subscribe<app::MessagesSaved>([&broadcast](const app::MessagesSaved& event) {
        EmitValue(broadcast, "proxy:messages",
                  ExchangeMessagesDTO{.exchange_id = event.exchange.String(),
                                      .messages = ToMessageDTOs(event.messages)});
      }));
  subscriptions_.push_back(
      events.Subscribe<app::StreamSaved>([&broadcast](const app::StreamSaved& event) {
        EmitValue(broadcast, "proxy:stream",
                  ExchangeStreamDTO{.exchange_id = event.exchange.String(),
                                    .stream = ToStreamDTO(event.stream)});
      }));
  subscriptions_.push_back(
      events.Subscribe<app::ContractsChanged>([&broadcast](const app::ContractsChanged& event) {
        EmitValue(broadcast, "traffic:contract-changed",
                  ToContractChangedDTO(event.workspace, event.change));
      }));
  subscriptions_.push_back(
      events.Subscribe<app::ContractChecked>([&broadcast](const app::ContractChecked& event) {
        EmitValue(broadcast, "traffic:contract-check",
                  ToContractCheckDTO(event.workspace, event.check));
      }));
}

void ProxyService::EmitState(const app::ProxyState& state) {
  EmitValue(broadcast_, "proxy:state-changed", state);
}

app::ProxyState ProxyService::State(const base::Context&) { return runtime_.Proxy().State(); }

l10n::Result<app::ProxyState> ProxyService::Start(const base::Context&) {
  // The proxy outlives the call that started it.
  auto state = Answered(runtime_.Proxy().StartContext(base::Context::Background()));
  if (state) EmitState(*state);
  return state;
}

l10n::Result<app::ProxyState> ProxyService::Stop(const base::Context& ctx) {
  auto state = Answered(runtime_.Proxy().Stop(ctx));
  if (state) EmitState(*state);
  return state;
}

l10n::Result<app::CertificateState> ProxyService::Certificate(const base::Context& ctx) {
  return runtime_.Proxy().Certificate(ctx);
}

l10n::Result<app::CertificateState> ProxyService::InstallCertificate(const base::Context& ctx) {
  return runtime_.Proxy().InstallCertificate(ctx);
}

l10n::Result<app::CertificateState> ProxyService::UninstallCertificate(const base::Context& ctx) {
  return runtime_.Proxy().UninstallCertificate(ctx);
}

l10n::Result<CaptureRulesDTO> ProxyService::CaptureRules(const base::Context&) {
  auto rules = runtime_.CaptureRules();
  if (!rules) return std::unexpected(rules.error());
  return ToCaptureRulesDTO(*rules);
}

l10n::Result<CaptureRulesDTO> ProxyService::SetCaptureRules(const base::Context&,
                                                            const CaptureRulesDTO& rules) {
  auto stored = runtime_.SetCaptureRules(rules.mode, rules.hosts);
  if (!stored) return std::unexpected(stored.error());
  EmitState(runtime_.Proxy().State());
  return ToCaptureRulesDTO(*stored);
}

NetworkDTO ProxyService::Network(const base::Context&) {
  const config::Proxy settings = runtime_.Config().Current().proxy;
  NetworkDTO network{.enabled = !netinfo::IsLoopback(settings.listen_address),
                     .port = static_cast<int>(settings.port),
                     .setup_host = std::string(guard::kSetupHost)};
  network.addresses = NetworkAddressDTOs(runtime_.Proxy());
  return network;
}

std::vector<NetworkAddressDTO> NetworkAddressDTOs(const app::ProxyController& proxy) {
  std::vector<NetworkAddressDTO> out;
  for (auto& address : proxy.NetworkAddresses()) {
    out.push_back(
        {.interface_name = std::move(address.interface_name), .ip = std::move(address.ip)});
  }
  return out;
}

l10n::Result<app::ProxyState> ProxyService::SetNetworkAccess(const base::Context&, bool enabled) {
  auto state = Answered(runtime_.Proxy().SetNetworkAccess(enabled));
  if (!state) return state;
  EmitState(*state);
  AnnounceSettings(broadcast_, runtime_.Config().Current());
  return state;
}

void ProxyService::Bind(Methods& methods) {
  methods.Bind(kName, "State", [this](const base::Context& ctx) {
    return l10n::Result<app::ProxyState>(State(ctx));
  });
  methods.Bind(kName, "Start", [this](const base::Context& ctx) { return Start(ctx); });
  methods.Bind(kName, "Stop", [this](const base::Context& ctx) { return Stop(ctx); });
  methods.Bind(kName, "Certificate", [this](const base::Context& ctx) { return Certificate(ctx); });
  methods.Bind(kName, "InstallCertificate",
               [this](const base::Context& ctx) { return InstallCertificate(ctx); });
  methods.Bind(kName, "UninstallCertificate",
               [this](const base::Context& ctx) { return UninstallCertificate(ctx); });
  methods.Bind(kName, "CaptureRules",
               [this](const base::Context& ctx) { return CaptureRules(ctx); });
  methods.Bind(kName, "SetCaptureRules", [this](const base::Context& ctx, CaptureRulesDTO rules) {
    return SetCaptureRules(ctx, rules);
  });
  methods.Bind(kName, "Network",
               [this](const base::Context& ctx) { return l10n::Result<NetworkDTO>(Network(ctx)); });
  methods.Bind(kName, "SetNetworkAccess", [this](const base::Context& ctx, bool enabled) {
    return SetNetworkAccess(ctx, enabled);
  });
}

}  // namespace dravo::api
