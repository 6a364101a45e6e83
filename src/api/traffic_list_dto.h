#pragma once

// Recorded exchanges as the traffic list shows them: the summary of each, the filter and page of
// the list calls and the storage the traffic takes. Lists are written as arrays unless a member
// is optional, which then writes null.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/common_dto.h"
#include "api/exchange_chaos_dto.h"
#include "base/json.h"
#include "base/time.h"
#include "domain/traffic/repository.h"
#include "domain/traffic/summary.h"

namespace dravo::api {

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

// The standard reason phrase; empty for a code without one.
std::string StatusText(int status_code);

StreamDTO ToStreamDTO(const traffic::Stream& stream);
ExchangeSummaryDTO ToSummaryDTO(const traffic::Summary& summary);
std::vector<ExchangeSummaryDTO> ToSummaryDTOs(const std::vector<traffic::Summary>& summaries);
// The summary of a full record: no template, no stream, no drift.
ExchangeSummaryDTO ToDetailSummaryDTO(const traffic::Detail& detail);

}  // namespace dravo::api
