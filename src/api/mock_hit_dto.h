#pragma once

// The mock hit journal towards the front end: the hits of the list and of each batch event, and
// the kept response of one hit.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/body_model_dto.h"
#include "api/exchange_chaos_dto.h"
#include "api/traffic_detail_dto.h"
#include "app/chaos/session_chaos.h"
#include "app/mockservers/mock_journal.h"
#include "base/json.h"
#include "base/time.h"

namespace dravo::api {

struct MockHitDTO {
  std::int64_t sequence = 0;
  std::string server_id;
  std::int64_t server_sequence = 0;  // the hit's number among its server's since they were cleared
  base::Time at{};
  std::string client;
  std::string method;
  std::string path;
  std::string query;
  bool cut = false;  // the method, path or query is cut: the journal keeps only its start
  int status = 0;
  std::string outcome;
  bool secure = false;
  std::string endpoint_id;
  std::string endpoint;
  double duration_ms = 0;
  std::optional<ExchangeChaosDTO> chaos;  // null when no chaos rule acted
  bool response = false;                  // the journal keeps the response

  static constexpr auto JsonFields() {
    using base::json::Member;
    using H = MockHitDTO;
    return std::tuple{Member("sequence", &H::sequence),
                      Member("serverId", &H::server_id),
                      Member("serverSequence", &H::server_sequence),
                      Member("at", &H::at),
                      Member("client", &H::client),
                      Member("method", &H::method),
                      Member("path", &H::path),
                      Member("query", &H::query),
                      Member("cut", &H::cut),
                      Member("status", &H::status),
                      Member("outcome", &H::outcome),
                      Member("secure", &H::secure),
                      Member("endpointId", &H::endpoint_id),
                      Member("endpoint", &H::endpoint),
                      Member("durationMs", &H::duration_ms),
                      Member("chaos", &H::chaos),
                      Member("response", &H::response)};
  }
};

struct MockHitResponseDTO {
  std::int64_t sequence = 0;
  std::vector<HeaderEntryDTO> headers;
  BodyDTO body;
  std::string body_missing;  // "not-kept", "evicted", or empty when the body is there
  std::int64_t limit_bytes = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using R = MockHitResponseDTO;
    return std::tuple{Member("sequence", &R::sequence), Member("headers", &R::headers),
                      Member("body", &R::body), Member("bodyMissing", &R::body_missing),
                      Member("limitBytes", &R::limit_bytes)};
  }
};

// How many of one server's hits were answered but not kept (the journal was behind).
struct MockHitsNotKeptDTO {
  std::string server_id;
  std::int64_t count = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using N = MockHitsNotKeptDTO;
    return std::tuple{Member("serverId", &N::server_id), Member("count", &N::count)};
  }
};

// The body model of a hit's JSON response.
using MockHitModelDTO = BodyModelDTO;

// Gives the chaos-run start lookup of the open workspace; asked at most once per list, and only
// when a hit carries a chaos seed. Null, or a null lookup, leaves every run start null.
using RunStartsSource = std::function<app::RunStartLookup()>;

std::vector<MockHitDTO> ToMockHitDTOs(const std::vector<app::MockHit>& hits,
                                      const RunStartsSource& run_starts);
std::vector<MockHitsNotKeptDTO> ToMockHitsNotKeptDTOs(
    const std::vector<app::MockHitsNotKept>& counts);
// The kept bytes as a complete body, never marked truncated.
MockHitResponseDTO ToMockHitResponseDTO(const app::MockHitResponse& response);

}  // namespace dravo::api
