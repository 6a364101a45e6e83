#include "api/traffic_detail_dto.h"

#include <algorithm>
#include <string_view>

#include "app/chaos/session_chaos.h"
#include "app/session.h"
#include "app/traffic/bodies.h"
#include "base/base64.h"
#include "base/utf8.h"
#include "domain/chaos/run.h"

namespace dravo::api {

Preview LoadPreview(const app::Session* session, std::string_view side, const traffic::Kind& kind,
                    const traffic::Detail& detail) {
  auto source = app::BodyOf(side, detail);
  if (!source) return {};
  const std::int64_t limit = kind == traffic::kKindImage ? kImagePreviewLimit : kBodyPreviewLimit;
  if (session) {
    auto read = session->Traffic().Preview(*source, limit);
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
  auto request = LoadPreview(session, "request", detail.request_kind, detail);
  auto response = LoadPreview(session, "response", detail.response_kind, detail);
  ExchangeDetailDTO out = ToDetailDTO(detail, request, response);
  if (auto upstream = detail.ChaosUpstream()) {
    auto preview = LoadPreview(session, "upstream", upstream->kind, detail);
    out.upstream = ToExchangeResponseDTO(*upstream, preview);
  }
  // A run the history no longer holds, or one it can't read, has no known start.
  if (out.chaos && session) {
    if (auto lookup = session->Chaos().RunStartedAt(ctx)) {
      out.chaos->run_started_at = (*lookup)(chaos::kSourceTraffic, out.chaos->seed);
    }
  }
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

std::string Base64(std::string_view bytes) { return base::Base64Encode(bytes); }

}  // namespace dravo::api
