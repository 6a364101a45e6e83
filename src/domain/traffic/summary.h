#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "domain/traffic/exchange.h"

namespace dravo::traffic {

// JSON found inside string fields of a body.
struct EmbeddedJSON {
  int total = 0;                     // how many such fields
  std::vector<std::string> paths{};  // field paths, at most three examples

  bool Found() const { return total > 0; }
  friend bool operator==(const EmbeddedJSON&, const EmbeddedJSON&) = default;
};

// The count of all paths and the first three of them.
EmbeddedJSON NewEmbeddedJSON(const std::vector<std::string>& paths);

// One embedded-JSON mark to store.
struct EmbeddedJSONMark {
  ID exchange{};
  EmbeddedJSON json{};
};

// One field of a response that drifted from its contract.
struct DriftPath {
  std::string path{};
  std::string kind{};
  std::vector<std::string> was{};
  std::vector<std::string> now{};

  friend bool operator==(const DriftPath&, const DriftPath&) = default;

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{
        Member("path", &DriftPath::path),
        Member("kind", &DriftPath::kind),
        Member("was", &DriftPath::was, kOmitEmpty),
        Member("now", &DriftPath::now, kOmitEmpty),
    };
  }
};

// Contract drift seen on an exchange.
struct ContractDrift {
  int count = 0;
  std::int64_t event_id = 0;
  std::vector<DriftPath> paths{};

  friend bool operator==(const ContractDrift&, const ContractDrift&) = default;
};

// One row of a traffic list.
struct Summary {
  ID id{};
  std::int64_t sequence = 0;  // the database's running number, in save order
  Origin origin{};
  Scheme scheme{};
  State state{};
  std::string client_address{};
  std::string client_process{};
  std::string server_address{};
  std::string method{};
  std::string host{};
  std::string path{};
  int status_code = 0;
  traffic::StatusClass status_class{};
  std::int64_t request_size = 0;
  Kind request_kind{};
  std::int64_t response_size = 0;
  Kind response_kind{};
  std::string failure_message{};  // rendered text, empty without a failure
  base::Time started_at{};
  double time_to_first_byte_ms = 0;
  double total_ms = 0;
  MockRef mock{};
  std::optional<traffic::Stream> stream{};
  traffic::Intervention intervention{};
  ChaosRef chaos{};
  ChainRef chain{};
  bool chaos_error = false;
  ChaosNetworkKind chaos_network{};
  traffic::Bookmark bookmark{};  // filled by the database
  ContractDrift drift{};         // filled by the database
  EmbeddedJSON embedded_json{};  // filled by the database

  // Whether the row carries the mark; an unknown mark gives false.
  bool HasMark(const Mark& mark) const;
  // Sets the chaos columns from the effects: an error anywhere, the first network failure.
  void MarkChaos();

  friend bool operator==(const Summary&, const Summary&) = default;
};

// A stored response in flat form.
struct ResponseDetail {
  int status_code = 0;
  std::string proto{};
  Header headers{};
  Header trailers{};
  std::string body{};
  std::int64_t size = 0;
  std::string media_type{};  // the essence
  Kind kind{};
  bool truncated = false;
  std::string body_ref{};

  friend bool operator==(const ResponseDetail&, const ResponseDetail&) = default;
};

struct Phases {
  double dns_ms = 0;
  double connect_ms = 0;
  double tls_ms = 0;

  friend bool operator==(const Phases&, const Phases&) = default;
};

// The full stored exchange as the database gives it back.
struct Detail {
  ID id{};
  std::int64_t sequence = 0;
  Origin origin{};
  Scheme scheme{};
  State state{};
  std::string client_address{};
  std::string client_process{};
  std::string server_address{};
  std::string method{};
  std::string host{};
  std::string path{};
  int status_code = 0;
  traffic::StatusClass status_class{};

  std::string request_proto{};
  Header request_headers{};
  std::string request_body{};  // the stored inline bytes
  std::int64_t request_size = 0;
  std::string request_media_type{};  // the essence
  Kind request_kind{};
  bool request_truncated = false;
  std::string request_body_ref{};

  std::string response_proto{};
  Header response_headers{};
  Header response_trailers{};
  std::string response_body{};
  std::int64_t response_size = 0;
  std::string response_media_type{};
  Kind response_kind{};
  bool response_truncated = false;
  std::string response_body_ref{};

  std::optional<ResponseDetail> upstream{};
  std::string failure_stage{};
  l10n::Phrase failure_message;
  base::Time started_at{};
  double time_to_first_byte_ms = 0;
  double total_ms = 0;
  traffic::Phases phases{};
  MockRef mock{};
  traffic::Intervention intervention{};
  ChaosRef chaos{};
  ChainRef chain{};
  traffic::Bookmark bookmark{};
  EmbeddedJSON embedded_json{};

  // The real upstream response when chaos failed the exchange after the server had answered
  // and that response was stored.
  std::optional<ResponseDetail> ChaosUpstream() const;
};

// What saving returns for each exchange.
struct Record {
  std::int64_t sequence = 0;  // new on insert, the stored one on replace
  traffic::Exchange exchange{};
  bool updated = false;          // replaced a stored pending row
  traffic::Bookmark bookmark{};  // that row's bookmark

  traffic::Summary Summary() const;
};

}  // namespace dravo::traffic
