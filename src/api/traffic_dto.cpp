#include "api/traffic_dto.h"

#include <algorithm>
#include <string_view>

#include "base/base64.h"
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

ExchangeSummaryDTO ToSummaryDTO(const traffic::Summary& summary) {
  ExchangeSummaryDTO out = CommonSummary(summary);
  out.path_template = traffic::EndpointTemplate(summary.path);
  out.failure_message = summary.failure_message;
  if (summary.stream) {
    const auto& s = *summary.stream;
    out.stream = StreamDTO{.messages_in = s.messages_in,
                           .messages_out = s.messages_out,
                           .bytes_in = s.bytes_in,
                           .bytes_out = s.bytes_out,
                           .dropped = s.dropped,
                           .duration_ms = static_cast<double>(s.duration) / 1e6};
  }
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

Preview LoadPreview(const app::Session* session, std::string_view side, const traffic::Kind& kind,
                    const traffic::Detail& detail) {
  auto source = app::BodyOf(side, detail);
  if (!source) return {};
  const std::int64_t limit = kind == traffic::kKindImage ? kImagePreviewLimit : kBodyPreviewLimit;
  if (session) {
    auto read = session->Preview(*source, limit);
    if (read.error) return {source->inline_bytes, false};
    return {std::move(read.bytes), read.complete};
  }
  return {source->inline_bytes, !source->truncated && source->ref.empty()};
}

BodyDTO ToBodyDTO(const Preview& preview, std::int64_t size, std::string_view media_type,
                  const traffic::Kind& kind, bool truncated) {
  BodyDTO out{.kind = kind.String(),
              .media_type = std::string(media_type),
              .size = size,
              .text = {},
              .base64 = {},
              .truncated = truncated,
              .preview = !preview.complete};
  if (preview.bytes.empty()) {
    if (out.kind.empty()) out.kind = traffic::kKindEmpty.String();
    return out;
  }
  if (kind == traffic::kKindImage) {
    if (preview.complete) out.base64 = Base64(preview.bytes);
    return out;
  }
  std::string_view kept = preview.bytes;
  if (kept.size() > static_cast<std::size_t>(kBodyPreviewLimit)) {
    kept = kept.substr(0, static_cast<std::size_t>(kBodyPreviewLimit));
    out.preview = true;
  }
  if (kind == traffic::kKindBinary || !base::utf8::Valid(kept)) {
    out.base64 = Base64(kept);
  } else {
    out.text = std::string(kept);
  }
  return out;
}

std::vector<HeaderEntryDTO> ToHeaderEntries(const traffic::Header& header) {
  std::vector<std::pair<std::string, HeaderEntryDTO>> keyed;
  for (const auto& [name, values] : header) {
    const std::string lower = base::utf8::ToLower(name);
    for (const auto& value : values) keyed.push_back({lower, {name, value}});
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<HeaderEntryDTO> out;
  out.reserve(keyed.size());
  for (auto& [lower, entry] : keyed) out.push_back(std::move(entry));
  return out;
}

ExchangeResponseDTO ToExchangeResponseDTO(const traffic::ResponseDetail& response,
                                          const Preview& preview) {
  return {.status_code = response.status_code,
          .status_text = StatusText(response.status_code),
          .proto = response.proto,
          .headers = ToHeaderEntries(response.headers),
          .trailers = ToHeaderEntries(response.trailers),
          .body = ToBodyDTO(preview, response.size, response.media_type, response.kind,
                            response.truncated)};
}

ExchangeDetailDTO ToDetailDTO(const traffic::Detail& detail, const Preview& request,
                              const Preview& response) {
  ExchangeDetailDTO out;
  out.summary = ToDetailSummaryDTO(detail);
  out.request_proto = detail.request_proto;
  out.request_headers = ToHeaderEntries(detail.request_headers);
  out.request_body = ToBodyDTO(request, detail.request_size, detail.request_media_type,
                               detail.request_kind, detail.request_truncated);
  out.response_proto = detail.response_proto;
  out.response_headers = ToHeaderEntries(detail.response_headers);
  out.response_trailers = ToHeaderEntries(detail.response_trailers);
  out.response_body = ToBodyDTO(response, detail.response_size, detail.response_media_type,
                                detail.response_kind, detail.response_truncated);
  out.failure_stage = detail.failure_stage;
  out.failure_message = ToPhraseDTO(detail.failure_message);
  out.time_to_first_byte_ms = detail.time_to_first_byte_ms;
  out.duration_ms = detail.total_ms;
  out.dns_ms = detail.phases.dns_ms;
  out.connect_ms = detail.phases.connect_ms;
  out.tls_ms = detail.phases.tls_ms;
  out.origin = detail.origin.String();
  out.chaos = ToExchangeChaosDTO(detail.chaos);
  return out;
}

ExchangeDetailDTO ToDetailDTOWithBodies(const base::Context& ctx, const app::Session* session,
                                        const traffic::Detail& detail) {
  (void)ctx;  // for the chaos run lookup
  auto request = LoadPreview(session, "request", detail.request_kind, detail);
  auto response = LoadPreview(session, "response", detail.response_kind, detail);
  ExchangeDetailDTO out = ToDetailDTO(detail, request, response);
  if (auto upstream = detail.ChaosUpstream()) {
    auto preview = LoadPreview(session, "upstream", upstream->kind, detail);
    out.upstream = ToExchangeResponseDTO(*upstream, preview);
  }
  // The chaos run history is not kept in the workspace yet, so every run is unknown and
  // "runStartedAt" stays null.
  return out;
}

std::vector<ExchangeMessageDTO> ToMessageDTOs(const std::vector<traffic::Message>& messages) {
  std::vector<ExchangeMessageDTO> out;
  out.reserve(messages.size());
  for (const auto& m : messages) {
    const bool binary = m.kind == traffic::kMessageBinary;
    out.push_back({.sequence = m.sequence,
                   .direction = m.direction.String(),
                   .kind = m.kind.String(),
                   .size = m.size,
                   .offset_ms = static_cast<double>(m.offset) / 1e6,
                   .body = binary ? Base64(m.body) : m.body,
                   .truncated = m.truncated});
  }
  return out;
}

std::vector<EndpointDTO> ToEndpointDTOs(const std::vector<traffic::Endpoint>& endpoints) {
  std::vector<EndpointDTO> out;
  out.reserve(endpoints.size());
  for (const auto& e : endpoints) {
    out.push_back({.host = e.host,
                   .path = e.path,
                   .endpoint_template = e.endpoint_template,
                   .method = e.method,
                   .count = e.count,
                   .failures = e.failures,
                   .changes = 0,
                   .host_diffs = {},
                   .last_at = e.last_at,
                   .monitor = std::nullopt});
  }
  return out;
}

CompareStructureDTO ToCompareStructureDTO(const std::optional<app::StructureDiff>& structure) {
  CompareStructureDTO out;
  if (!structure) return out;
  out.available = true;
  out.partial = structure->partial;
  out.same = structure->same;
  // The structural comparison does not list its field changes yet; when it does, each becomes
  // a field row here ("missing" written "removed", type sets listed in bit order).
  return out;
}

ExchangeCompareDTO ToCompareDTO(const app::ExchangeComparison& comparison) {
  ExchangeCompareDTO out;
  out.a = ToDetailSummaryDTO(comparison.a);
  out.b = ToDetailSummaryDTO(comparison.b);
  out.same = comparison.result.same;
  out.partial = comparison.result.partial;
  out.structure = ToCompareStructureDTO(comparison.structure);
  // The line comparison reports only its mode so far; two sides that are the same have the
  // same bodies.
  out.text.mode = comparison.result.mode;
  out.text.same = comparison.result.same;
  out.headers.status_a = comparison.a.status_code;
  out.headers.status_b = comparison.b.status_code;
  out.headers.status_text_a = StatusText(comparison.a.status_code);
  out.headers.status_text_b = StatusText(comparison.b.status_code);
  out.headers.status_same = comparison.a.status_code == comparison.b.status_code;
  return out;
}

std::string Base64(std::string_view bytes) { return base::Base64Encode(bytes); }

}  // namespace dravo::api
