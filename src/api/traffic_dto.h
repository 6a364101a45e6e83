#pragma once

// Recorded traffic as the front end sees it: plain records with fixed JSON keys, and the pure
// converters from the traffic records. Lists are written as arrays unless a member is optional,
// which then writes null.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/common_dto.h"
#include "api/exchange_chaos_dto.h"
#include "app/bodies.h"
#include "app/session.h"
#include "base/context.h"
#include "base/json.h"
#include "base/time.h"
#include "domain/traffic/header.h"
#include "domain/traffic/repository.h"
#include "domain/traffic/summary.h"

namespace dravo::api {

// Text and binary bodies are sent up to this size; images up to kImagePreviewLimit.
inline constexpr std::int64_t kBodyPreviewLimit = 512 * 1024;
inline constexpr std::int64_t kImagePreviewLimit = 10 * 1024 * 1024;

struct StreamDTO {
  std::int64_t messages_in = 0;
  std::int64_t messages_out = 0;
  std::int64_t bytes_in = 0;
  std::int64_t bytes_out = 0;
  std::int64_t dropped = 0;
  double duration_ms = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("messagesIn", &StreamDTO::messages_in),
                      Member("messagesOut", &StreamDTO::messages_out),
                      Member("bytesIn", &StreamDTO::bytes_in),
                      Member("bytesOut", &StreamDTO::bytes_out),
                      Member("dropped", &StreamDTO::dropped),
                      Member("durationMs", &StreamDTO::duration_ms)};
  }
};

struct DriftPathDTO {
  std::string path;
  std::string kind;
  std::vector<std::string> was;
  std::vector<std::string> now;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("path", &DriftPathDTO::path), Member("kind", &DriftPathDTO::kind),
                      Member("was", &DriftPathDTO::was), Member("now", &DriftPathDTO::now)};
  }
};

struct ExchangeChainDTO {
  std::string chain_id;
  std::string chain_name;
  std::string run_id;
  int run = 0;
  int step = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("chainId", &ExchangeChainDTO::chain_id),
                      Member("chainName", &ExchangeChainDTO::chain_name),
                      Member("runId", &ExchangeChainDTO::run_id),
                      Member("run", &ExchangeChainDTO::run),
                      Member("step", &ExchangeChainDTO::step)};
  }
};

struct ExchangeSummaryDTO {
  std::string id;
  std::int64_t sequence = 0;
  std::string scheme;
  std::string state;
  std::string method;
  std::string host;
  std::string path;
  std::string path_template;
  int status_code = 0;
  std::string status_text;
  std::string status_class;
  std::int64_t request_size = 0;
  std::int64_t response_size = 0;
  std::string response_kind;
  std::string failure_message;
  std::string client_address;
  std::string client_process;
  std::string server_address;
  base::Time started_at{};
  double duration_ms = 0;
  std::string mock_id;
  std::string mock_name;
  std::string set_id;
  std::string set_name;
  std::string intervention;
  bool chaos = false;
  std::string chaos_error;
  std::string chaos_network;
  std::string chaos_network_moment;
  std::int64_t chaos_bytes = 0;
  std::int64_t chaos_total_bytes = 0;
  std::int64_t chaos_limit_ms = 0;
  std::string chaos_speed;
  std::string bookmark;
  std::optional<StreamDTO> stream;
  int drift = 0;
  std::int64_t drift_event_id = 0;
  std::optional<std::vector<DriftPathDTO>> drift_paths;
  std::vector<std::string> embedded_json;
  int embedded_json_total = 0;
  bool updated = false;
  std::optional<ExchangeChainDTO> chain;

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    using S = ExchangeSummaryDTO;
    return std::tuple{Member("id", &S::id),
                      Member("sequence", &S::sequence),
                      Member("scheme", &S::scheme),
                      Member("state", &S::state),
                      Member("method", &S::method),
                      Member("host", &S::host),
                      Member("path", &S::path),
                      Member("pathTemplate", &S::path_template),
                      Member("statusCode", &S::status_code),
                      Member("statusText", &S::status_text),
                      Member("statusClass", &S::status_class),
                      Member("requestSize", &S::request_size),
                      Member("responseSize", &S::response_size),
                      Member("responseKind", &S::response_kind),
                      Member("failureMessage", &S::failure_message, kOmitEmpty),
                      Member("clientAddress", &S::client_address),
                      Member("clientProcess", &S::client_process),
                      Member("serverAddress", &S::server_address),
                      Member("startedAt", &S::started_at),
                      Member("durationMs", &S::duration_ms),
                      Member("mockId", &S::mock_id),
                      Member("mockName", &S::mock_name),
                      Member("setId", &S::set_id),
                      Member("setName", &S::set_name),
                      Member("intervention", &S::intervention),
                      Member("chaos", &S::chaos),
                      Member("chaosError", &S::chaos_error),
                      Member("chaosNetwork", &S::chaos_network),
                      Member("chaosNetworkMoment", &S::chaos_network_moment),
                      Member("chaosBytes", &S::chaos_bytes),
                      Member("chaosTotalBytes", &S::chaos_total_bytes),
                      Member("chaosLimitMs", &S::chaos_limit_ms),
                      Member("chaosSpeed", &S::chaos_speed),
                      Member("bookmark", &S::bookmark),
                      Member("stream", &S::stream, kOmitEmpty),
                      Member("drift", &S::drift),
                      Member("driftEventId", &S::drift_event_id),
                      Member("driftPaths", &S::drift_paths),
                      Member("embeddedJson", &S::embedded_json),
                      Member("embeddedJsonTotal", &S::embedded_json_total),
                      Member("updated", &S::updated, kOmitEmpty),
                      Member("chain", &S::chain)};
  }
};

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

struct EndpointMonitorDTO {
  std::string id;
  std::string status;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("id", &EndpointMonitorDTO::id),
                      Member("status", &EndpointMonitorDTO::status)};
  }
};

struct EndpointDTO {
  std::string host;
  std::string path;
  std::string endpoint_template;
  std::string method;
  std::int64_t count = 0;
  std::int64_t failures = 0;
  std::int64_t changes = 0;
  std::vector<std::string> host_diffs;
  base::Time last_at{};
  std::optional<EndpointMonitorDTO> monitor;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using E = EndpointDTO;
    return std::tuple{Member("host", &E::host),
                      Member("path", &E::path),
                      Member("template", &E::endpoint_template),
                      Member("method", &E::method),
                      Member("count", &E::count),
                      Member("failures", &E::failures),
                      Member("changes", &E::changes),
                      Member("hostDiffs", &E::host_diffs),
                      Member("lastAt", &E::last_at),
                      Member("monitor", &E::monitor)};
  }
};

// The filter of the list and endpoint calls.
struct ExchangeQuery {
  std::string search;
  std::vector<std::string> methods;
  std::vector<std::string> status_classes;
  std::string host;
  std::string path;
  std::string path_template;
  bool path_exact = false;
  std::vector<std::string> marks;
  std::vector<std::string> hidden_marks;
  std::vector<std::string> bookmarks;
  std::int64_t after_sequence = 0;
  std::int64_t through_sequence = 0;
  std::int64_t before_sequence = 0;
  int limit = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using Q = ExchangeQuery;
    return std::tuple{Member("search", &Q::search),
                      Member("methods", &Q::methods),
                      Member("statusClasses", &Q::status_classes),
                      Member("host", &Q::host),
                      Member("path", &Q::path),
                      Member("pathTemplate", &Q::path_template),
                      Member("pathExact", &Q::path_exact),
                      Member("marks", &Q::marks),
                      Member("hiddenMarks", &Q::hidden_marks),
                      Member("bookmarks", &Q::bookmarks),
                      Member("afterSequence", &Q::after_sequence),
                      Member("throughSequence", &Q::through_sequence),
                      Member("beforeSequence", &Q::before_sequence),
                      Member("limit", &Q::limit)};
  }
};

struct ExchangePage {
  std::vector<ExchangeSummaryDTO> items;
  std::int64_t total = 0;  // matches without the page bounds

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("items", &ExchangePage::items), Member("total", &ExchangePage::total)};
  }
};

struct TrafficStorageDTO {
  std::int64_t database_bytes = 0;
  std::int64_t bodies_bytes = 0;
  std::int64_t proxy_exchanges = 0;
  std::int64_t proxy_bookmarks = 0;
  std::int64_t client_exchanges = 0;
  std::int64_t bookmark_bytes = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using T = TrafficStorageDTO;
    return std::tuple{Member("databaseBytes", &T::database_bytes),
                      Member("bodiesBytes", &T::bodies_bytes),
                      Member("proxyExchanges", &T::proxy_exchanges),
                      Member("proxyBookmarks", &T::proxy_bookmarks),
                      Member("clientExchanges", &T::client_exchanges),
                      Member("bookmarkBytes", &T::bookmark_bytes)};
  }
};

// ---- Comparison ------------------------------------------------------------------------------

struct CompareFieldDTO {
  std::string path;
  std::string kind;  // "type", "null", "removed", "added" or "value"
  std::vector<std::string> was;
  std::vector<std::string> now;
  std::string a;
  std::string b;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using F = CompareFieldDTO;
    return std::tuple{Member("path", &F::path), Member("kind", &F::kind), Member("was", &F::was),
                      Member("now", &F::now),   Member("a", &F::a),       Member("b", &F::b)};
  }
};

struct CompareStructureDTO {
  bool available = false;  // both bodies were JSON and parsed
  bool partial = false;
  std::vector<CompareFieldDTO> changes;
  int same = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using S = CompareStructureDTO;
    return std::tuple{Member("available", &S::available), Member("partial", &S::partial),
                      Member("changes", &S::changes), Member("same", &S::same)};
  }
};

struct ComparePartDTO {
  std::string text;
  bool changed = false;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("text", &ComparePartDTO::text),
                      Member("changed", &ComparePartDTO::changed)};
  }
};

struct CompareCellDTO {
  int line = 0;
  std::vector<ComparePartDTO> parts;
  bool cut = false;
  std::string root;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using C = CompareCellDTO;
    return std::tuple{Member("line", &C::line), Member("parts", &C::parts), Member("cut", &C::cut),
                      Member("root", &C::root)};
  }
};

struct CompareRowDTO {
  std::string kind;  // "equal", "changed", "removed" or "added"
  std::optional<CompareCellDTO> a;
  std::optional<CompareCellDTO> b;
  std::optional<int> shape;  // index into the structure's changes

  static constexpr auto JsonFields() {
    using base::json::Member;
    using R = CompareRowDTO;
    return std::tuple{Member("kind", &R::kind), Member("a", &R::a), Member("b", &R::b),
                      Member("shape", &R::shape)};
  }
};

struct CompareHunkDTO {
  int skipped = 0;
  std::vector<CompareRowDTO> rows;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("skipped", &CompareHunkDTO::skipped),
                      Member("rows", &CompareHunkDTO::rows)};
  }
};

struct CompareTextDTO {
  std::string mode;  // "empty", "json", "text" or "binary"
  bool same = false;
  int changes = 0;
  int lines_a = 0;
  int lines_b = 0;
  std::vector<CompareHunkDTO> hunks;
  int trailing = 0;
  bool complete = false;
  bool truncated = false;
  bool approximate = false;
  int shape_changes = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using T = CompareTextDTO;
    return std::tuple{Member("mode", &T::mode),
                      Member("same", &T::same),
                      Member("changes", &T::changes),
                      Member("linesA", &T::lines_a),
                      Member("linesB", &T::lines_b),
                      Member("hunks", &T::hunks),
                      Member("trailing", &T::trailing),
                      Member("complete", &T::complete),
                      Member("truncated", &T::truncated),
                      Member("approximate", &T::approximate),
                      Member("shapeChanges", &T::shape_changes)};
  }
};

struct CompareHeaderDTO {
  std::string name;
  std::vector<std::string> a;
  std::vector<std::string> b;
  std::string kind;  // "same", "changed", "added" or "removed"
  bool volatile_ = false;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using H = CompareHeaderDTO;
    return std::tuple{Member("name", &H::name), Member("a", &H::a), Member("b", &H::b),
                      Member("kind", &H::kind), Member("volatile", &H::volatile_)};
  }
};

struct CompareHeadersDTO {
  int status_a = 0;
  int status_b = 0;
  std::string status_text_a;
  std::string status_text_b;
  bool status_same = false;
  std::vector<CompareHeaderDTO> rows;
  int changes = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using H = CompareHeadersDTO;
    return std::tuple{Member("statusA", &H::status_a),
                      Member("statusB", &H::status_b),
                      Member("statusTextA", &H::status_text_a),
                      Member("statusTextB", &H::status_text_b),
                      Member("statusSame", &H::status_same),
                      Member("rows", &H::rows),
                      Member("changes", &H::changes)};
  }
};

struct ExchangeCompareDTO {
  ExchangeSummaryDTO a;
  ExchangeSummaryDTO b;
  bool same = false;
  bool partial = false;
  CompareStructureDTO structure;
  CompareTextDTO text;
  CompareHeadersDTO headers;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using C = ExchangeCompareDTO;
    return std::tuple{Member("a", &C::a),
                      Member("b", &C::b),
                      Member("same", &C::same),
                      Member("partial", &C::partial),
                      Member("structure", &C::structure),
                      Member("text", &C::text),
                      Member("headers", &C::headers)};
  }
};

// ---- Converters ------------------------------------------------------------------------------

// The standard reason phrase; empty for a code without one.
std::string StatusText(int status_code);

ExchangeSummaryDTO ToSummaryDTO(const traffic::Summary& summary);
std::vector<ExchangeSummaryDTO> ToSummaryDTOs(const std::vector<traffic::Summary>& summaries);
// The summary of a full record: no template, no stream, no drift.
ExchangeSummaryDTO ToDetailSummaryDTO(const traffic::Detail& detail);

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
std::vector<EndpointDTO> ToEndpointDTOs(const std::vector<traffic::Endpoint>& endpoints);

CompareStructureDTO ToCompareStructureDTO(const std::optional<app::StructureDiff>& structure);
ExchangeCompareDTO ToCompareDTO(const app::ExchangeComparison& comparison);

// Standard Base64 with padding.
std::string Base64(std::string_view bytes);

}  // namespace dravo::api
