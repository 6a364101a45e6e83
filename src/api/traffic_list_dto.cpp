#include "api/traffic_list_dto.h"

#include <algorithm>
#include <string_view>

#include "base/utf8.h"
#include "domain/traffic/path_template.h"
#include "domain/traffic/status.h"

namespace dravo::api {

namespace {

ExchangeChainDTO ToChainDTO(const traffic::ChainRef& chain) {
  return {.chain_id = chain.chain_id,
          .chain_name = chain.chain_name,
          .run_id = chain.run_id,
          .run = chain.run,
          .step = chain.step};
}

// Only the first effect of each kind counts, even when a later one would fit.
void FillChaos(ExchangeSummaryDTO& out, const traffic::ChaosRef& chaos) {
  out.chaos = chaos.Applied();
  auto first = [&](const traffic::ChaosEffectKind& kind) -> const traffic::ChaosEffect* {
    for (const auto& effect : chaos.effects) {
      if (effect.kind == kind) return &effect;
    }
    return nullptr;
  };
  if (const auto* error = first(traffic::kEffectError)) out.chaos_error = error->moment.String();
  if (const auto* network = first(traffic::kEffectNetwork)) {
    out.chaos_network = network->network.String();
    out.chaos_network_moment = network->moment.String();
    if (network->network == traffic::kNetworkCutBody) {
      out.chaos_bytes = network->bytes;
      out.chaos_total_bytes = network->total_bytes;
    }
    if (network->network == traffic::kNetworkHang) out.chaos_limit_ms = network->limit_ms;
  }
  if (const auto* speed = first(traffic::kEffectSpeed)) out.chaos_speed = speed->preset;
}

// What the list and detail summaries share.
template <class Record>
ExchangeSummaryDTO CommonSummary(const Record& r) {
  ExchangeSummaryDTO out;
  out.id = r.id.String();
  out.sequence = r.sequence;
  out.scheme = r.scheme.String();
  out.state = r.state.String();
  out.method = r.method;
  out.host = r.host;
  out.path = r.path;
  out.status_code = r.status_code;
  out.status_text = StatusText(r.status_code);
  out.status_class = r.status_class.String();
  out.request_size = r.request_size;
  out.response_size = r.response_size;
  out.response_kind = r.response_kind.String();
  out.client_address = r.client_address;
  out.client_process = r.client_process;
  out.server_address = r.server_address;
  out.started_at = r.started_at;
  out.duration_ms = r.total_ms;
  out.mock_id = r.mock.id;
  out.mock_name = r.mock.name;
  out.set_id = r.mock.set_id;
  out.set_name = r.mock.set_name;
  out.intervention = r.intervention.String();
  FillChaos(out, r.chaos);
  out.bookmark = r.bookmark.String();
  out.embedded_json = r.embedded_json.paths;
  out.embedded_json_total = r.embedded_json.total;
  if (r.chain.Present()) out.chain = ToChainDTO(r.chain);
  return out;
}

}  // namespace

std::string StatusText(int status_code) {
  if (status_code <= 0) return "";
  std::string phrase = traffic::ReasonPhrase(status_code);
  // The proxy names codes without a standard phrase; the front end shows none for them.
  if (phrase == "status code " + std::to_string(status_code)) return "";
  return phrase;
}

StreamDTO ToStreamDTO(const traffic::Stream& s) {
  return StreamDTO{.messages_in = s.messages_in,
                   .messages_out = s.messages_out,
                   .bytes_in = s.bytes_in,
                   .bytes_out = s.bytes_out,
                   .dropped = s.dropped,
                   .duration_ms = static_cast<double>(s.duration) / 1e6};
}

ExchangeSummaryDTO ToSummaryDTO(const traffic::Summary& summary) {
  ExchangeSummaryDTO out = CommonSummary(summary);
  out.path_template = traffic::EndpointTemplate(summary.path);
  out.failure_message = summary.failure_message;
  if (summary.stream) out.stream = ToStreamDTO(*summary.stream);
  out.drift = summary.drift.count;
  out.drift_event_id = summary.drift.event_id;
  out.drift_paths.emplace();
  const std::size_t shown = std::min<std::size_t>(summary.drift.paths.size(), 3);
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& p = summary.drift.paths[i];
    out.drift_paths->push_back({.path = p.path, .kind = p.kind, .was = p.was, .now = p.now});
  }
  return out;
}

std::vector<ExchangeSummaryDTO> ToSummaryDTOs(const std::vector<traffic::Summary>& summaries) {
  std::vector<ExchangeSummaryDTO> out;
  out.reserve(summaries.size());
  for (const auto& s : summaries) out.push_back(ToSummaryDTO(s));
  return out;
}

ExchangeSummaryDTO ToDetailSummaryDTO(const traffic::Detail& detail) {
  ExchangeSummaryDTO out = CommonSummary(detail);
  out.failure_message = detail.failure_message.String();
  return out;
}

}  // namespace dravo::api
