#pragma once

// One recorded exchange as the detail view shows it: headers, body previews, the response and
// the stream messages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/common_dto.h"
#include "api/traffic_list_dto.h"
#include "base/context.h"
#include "base/json.h"
#include "domain/traffic/header.h"
#include "domain/traffic/summary.h"

namespace dravo::app {
class Session;
}  // namespace dravo::app

namespace dravo::api {

// Text and binary bodies are sent up to this size; images up to kImagePreviewLimit.
inline constexpr std::int64_t kBodyPreviewLimit = 512 * 1024;
inline constexpr std::int64_t kImagePreviewLimit = 10 * 1024 * 1024;

struct HeaderEntryDTO {
  std::string name;
  std::string value;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("name", &HeaderEntryDTO::name),
                      Member("value", &HeaderEntryDTO::value)};
  }
};

struct BodyDTO {
  std::string kind;
  std::string media_type;
  std::int64_t size = 0;
  std::string text;
  std::string base64;
  bool truncated = false;  // the capture itself was cut
  bool preview = false;    // less than the whole recorded body is sent

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("kind", &BodyDTO::kind),
                      Member("mediaType", &BodyDTO::media_type),
                      Member("size", &BodyDTO::size),
                      Member("text", &BodyDTO::text, kOmitEmpty),
                      Member("base64", &BodyDTO::base64, kOmitEmpty),
                      Member("truncated", &BodyDTO::truncated),
                      Member("preview", &BodyDTO::preview)};
  }
};

struct ExchangeResponseDTO {
  int status_code = 0;
  std::string status_text;
  std::string proto;
  std::vector<HeaderEntryDTO> headers;
  std::vector<HeaderEntryDTO> trailers;
  BodyDTO body;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using R = ExchangeResponseDTO;
    return std::tuple{Member("statusCode", &R::status_code),
                      Member("statusText", &R::status_text),
                      Member("proto", &R::proto),
                      Member("headers", &R::headers),
                      Member("trailers", &R::trailers),
                      Member("body", &R::body)};
  }
};

struct ExchangeDetailDTO {
  ExchangeSummaryDTO summary;
  std::string request_proto;
  std::vector<HeaderEntryDTO> request_headers;
  BodyDTO request_body;
  std::string response_proto;
  std::vector<HeaderEntryDTO> response_headers;
  std::vector<HeaderEntryDTO> response_trailers;
  BodyDTO response_body;
  std::string failure_stage;
  PhraseDTO failure_message;
  double time_to_first_byte_ms = 0;
  double duration_ms = 0;
  double dns_ms = 0;
  double connect_ms = 0;
  double tls_ms = 0;
  std::string origin;
  std::optional<ExchangeChaosDTO> chaos;
  std::optional<ExchangeResponseDTO> upstream;

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    using D = ExchangeDetailDTO;
    return std::tuple{Member("summary", &D::summary),
                      Member("requestProto", &D::request_proto),
                      Member("requestHeaders", &D::request_headers),
                      Member("requestBody", &D::request_body),
                      Member("responseProto", &D::response_proto),
                      Member("responseHeaders", &D::response_headers),
                      Member("responseTrailers", &D::response_trailers),
                      Member("responseBody", &D::response_body),
                      Member("failureStage", &D::failure_stage, kOmitEmpty),
                      Member("failureMessage", &D::failure_message),
                      Member("timeToFirstByteMs", &D::time_to_first_byte_ms),
                      Member("durationMs", &D::duration_ms),
                      Member("dnsMs", &D::dns_ms),
                      Member("connectMs", &D::connect_ms),
                      Member("tlsMs", &D::tls_ms),
                      Member("origin", &D::origin),
                      Member("chaos", &D::chaos),
                      Member("upstream", &D::upstream)};
  }
};

struct ExchangeMessageDTO {
  std::int64_t sequence = 0;
  std::string direction;
  std::string kind;
  std::int64_t size = 0;
  double offset_ms = 0;
  std::string body;  // Base64 for binary messages
  bool truncated = false;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using M = ExchangeMessageDTO;
    return std::tuple{Member("sequence", &M::sequence),  Member("direction", &M::direction),
                      Member("kind", &M::kind),          Member("size", &M::size),
                      Member("offsetMs", &M::offset_ms), Member("body", &M::body),
                      Member("truncated", &M::truncated)};
  }
};

struct Preview {
  std::string bytes;
  bool complete = false;
};

// The bytes of the "request", "response" or "upstream" body shown in the detail. Without a
// session only the inline bytes are at hand; a body that cannot be read falls back to them.
Preview LoadPreview(const app::Session* session, std::string_view side, const traffic::Kind& kind,
                    const traffic::Detail& detail);

BodyDTO ToBodyDTO(const Preview& preview, std::int64_t size, std::string_view media_type,
                  const traffic::Kind& kind, bool truncated);
std::vector<HeaderEntryDTO> ToHeaderEntries(const traffic::Header& header);
ExchangeResponseDTO ToExchangeResponseDTO(const traffic::ResponseDetail& response,
                                          const Preview& preview);
// The detail from previews already loaded; no upstream response and no chaos run start.
ExchangeDetailDTO ToDetailDTO(const traffic::Detail& detail, const Preview& request,
                              const Preview& response);
// The whole detail; `session` may be null.
ExchangeDetailDTO ToDetailDTOWithBodies(const base::Context& ctx, const app::Session* session,
                                        const traffic::Detail& detail);

std::vector<ExchangeMessageDTO> ToMessageDTOs(const std::vector<traffic::Message>& messages);

// Standard Base64 with padding.
std::string Base64(std::string_view bytes);

}  // namespace dravo::api
