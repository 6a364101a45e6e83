#pragma once

// Contracts: what has been learned about the JSON responses of one endpoint on one host, and the
// drifts and events that later responses raised against it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "domain/contract/compare.h"
#include "domain/contract/shape.h"
#include "domain/contract/types.h"

namespace dravo::traffic {
struct Exchange;
}  // namespace dravo::traffic

namespace dravo::contract {

// The model version contracts are learned under: 0 typed strings holding JSON as plain strings.
inline constexpr int kModelVersion = 1;
// Paths an exchange mark lists at most.
inline constexpr std::size_t kMaxMarkPaths = 50;
// Responses that form a contract's baseline.
inline constexpr std::int64_t kFormingResponses = 3;

struct Key;

// A contract's key without its host.
struct Endpoint {
  std::string method;
  std::string path_template;
  int status = 0;

  Key On(std::string host) const;

  static constexpr auto JsonFields() {
    namespace j = base::json;
    return std::make_tuple(j::Member("method", &Endpoint::method),
                           j::Member("template", &Endpoint::path_template),
                           j::Member("status", &Endpoint::status));
  }
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// The identity of a contract.
struct Key {
  std::string host;
  // Upper case: clients that send "get" and "GET" reach one contract.
  std::string method;
  std::string path_template;
  int status = 0;

  // A key with the method in upper case.
  static Key Of(std::string host, std::string_view method, std::string path_template, int status);

  contract::Endpoint Endpoint() const;

  static constexpr auto JsonFields() {
    namespace j = base::json;
    return std::make_tuple(j::Member("host", &Key::host), j::Member("method", &Key::method),
                           j::Member("template", &Key::path_template),
                           j::Member("status", &Key::status));
  }
  friend bool operator==(const Key&, const Key&) = default;
  friend auto operator<=>(const Key&, const Key&) = default;
};

// The key of a recorded exchange: its host as the exchange store keeps it, its method, the
// endpoint template of its path and its status. Which exchanges have a contract is the caller's.
Key KeyOf(const traffic::Exchange& exchange);

// One observed response.
struct Sighting {
  std::string exchange;
  base::Time at{};
  std::string server;

  static constexpr auto JsonFields() {
    namespace j = base::json;
    return std::make_tuple(j::Member("exchange", &Sighting::exchange),
                           j::Member("at", &Sighting::at), j::Member("server", &Sighting::server));
  }
  friend bool operator==(const Sighting&, const Sighting&) = default;
};

// The input of Observe.
struct Response {
  std::string exchange;
  base::Time at{};
  std::string server;
  contract::Shape shape;

  static constexpr auto JsonFields() {
    namespace j = base::json;
    return std::make_tuple(j::Member("exchange", &Response::exchange),
                           j::Member("at", &Response::at), j::Member("server", &Response::server),
                           j::Member("shape", &Response::shape));
  }
  friend bool operator==(const Response&, const Response&) = default;
};

// How one type was seen at one path.
struct TypeSeen {
  Types type;  // a single type
  std::int64_t seen = 0;
  std::string last_exchange;
  std::string last_server;
  base::Time last_seen_at{};
  // The latest response's example for the type; empty for containers and when it had none.
  std::string example;

  static constexpr auto JsonFields() {
    namespace j = base::json;
    return std::make_tuple(j::Member("type", &TypeSeen::type), j::Member("seen", &TypeSeen::seen),
                           j::Member("lastExchange", &TypeSeen::last_exchange),
                           j::Member("lastServer", &TypeSeen::last_server),
                           j::Member("lastSeenAt", &TypeSeen::last_seen_at),
                           j::Member("example", &TypeSeen::example, j::kOmitEmpty));
  }
  friend bool operator==(const TypeSeen&, const TypeSeen&) = default;
};

struct Drift;

// One path of a contract.
struct BaselineField {
  std::string path;
  // The accepted types; empty for a path seen but not part of the baseline.
  Types types;
  // Expected in every response, as far as its parent is present.
  bool required = false;
  std::int64_t seen = 0;
  std::string first_exchange;
  std::string last_exchange;
  std::string last_server;
  // One entry per type ever seen, in order of first sight.
  std::vector<TypeSeen> observed;

  // The latest example of each type of the set that has one.
  std::map<std::string, std::string> Examples(Types set) const;
  // Counts one sighting of the path: its field in the response's shape.
  void Sight(const Field& field, const Response& response);
  // The field with the drift folded in, or taken back.
  void Accept(const Drift& drift);
  void Undo(const Drift& drift);
  // Of the sightings of these types, the one seen last; empty when none.
  TypeSeen Witness(Types set) const;

  static constexpr auto JsonFields() {
    namespace j = base::json;
    return std::make_tuple(
        j::Member("path", &BaselineField::path), j::Member("types", &BaselineField::types),
        j::Member("required", &BaselineField::required), j::Member("seen", &BaselineField::seen),
        j::Member("firstExchange", &BaselineField::first_exchange),
        j::Member("lastExchange", &BaselineField::last_exchange),
        j::Member("lastServer", &BaselineField::last_server),
        j::Member("observed", &BaselineField::observed));
  }
  friend bool operator==(const BaselineField&, const BaselineField&) = default;
};

// One recorded change of one path inside an event.
struct Drift {
  std::int64_t id = 0;
  std::string path;
  ChangeKind kind;
  Types was;
  Types now;
  std::string was_example;
  std::string now_example;
  // Deviating responses that showed it.
  std::int64_t seen = 0;
  std::string first_after_exchange;
  base::Time first_after_at{};
  // The last response before it that matched.
  std::string last_before_exchange;
  base::Time last_before_at{};
  base::Time accepted_at{};

  bool Accepted() const { return !base::IsZero(accepted_at); }

  static constexpr auto JsonFields() {
    namespace j = base::json;
    return std::make_tuple(j::Member("id", &Drift::id), j::Member("path", &Drift::path),
                           j::Member("kind", &Drift::kind), j::Member("was", &Drift::was),
                           j::Member("now", &Drift::now),
                           j::Member("wasExample", &Drift::was_example, j::kOmitEmpty),
                           j::Member("nowExample", &Drift::now_example, j::kOmitEmpty),
                           j::Member("seen", &Drift::seen),
                           j::Member("firstAfterExchange", &Drift::first_after_exchange),
                           j::Member("firstAfterAt", &Drift::first_after_at),
                           j::Member("lastBeforeExchange", &Drift::last_before_exchange),
                           j::Member("lastBeforeAt", &Drift::last_before_at),
                           j::Member("acceptedAt", &Drift::accepted_at));
  }
  friend bool operator==(const Drift&, const Drift&) = default;
};

// One path of an exchange mark.
struct MarkedPath {
  std::string path;
  ChangeKind kind;
  Types was;
  Types now;

  static constexpr auto JsonFields() {
    namespace j = base::json;
    return std::make_tuple(j::Member("path", &MarkedPath::path),
                           j::Member("kind", &MarkedPath::kind),
                           j::Member("was", &MarkedPath::was, j::kOmitEmpty),
                           j::Member("now", &MarkedPath::now, j::kOmitEmpty));
  }
  friend bool operator==(const MarkedPath&, const MarkedPath&) = default;
};

// Which paths of one exchange deviated.
struct ExchangeMark {
  std::string exchange;
  // Filled in by the store.
  std::int64_t event_id = 0;
  // The number of changes; may exceed the paths listed.
  int total = 0;
  std::vector<MarkedPath> paths;

  // A copy with at most the first kMaxMarkPaths paths and a total never below their number.
  ExchangeMark Limited() const;

  static constexpr auto JsonFields() {
    namespace j = base::json;
    return std::make_tuple(j::Member("exchange", &ExchangeMark::exchange),
                           j::Member("eventId", &ExchangeMark::event_id),
                           j::Member("total", &ExchangeMark::total),
                           j::Member("paths", &ExchangeMark::paths));
  }
  friend bool operator==(const ExchangeMark&, const ExchangeMark&) = default;
};

// An episode in which one server answers an endpoint differently.
struct Event {
  std::int64_t id = 0;
  contract::Key key;
  std::string server;
  base::Time started_at{};
  std::string first_after_exchange;
  // The contract's last match when the event opened.
  std::string last_before_exchange;
  base::Time last_before_at{};
  std::string last_before_server;
  base::Time last_seen_at{};
  std::int64_t responses = 0;
  base::Time accepted_at{};
  // At most one per path.
  std::vector<Drift> drifts;
  // One per deviating response recorded.
  std::vector<ExchangeMark> marks;

  bool Accepted() const { return !base::IsZero(accepted_at); }

  static constexpr auto JsonFields() {
    namespace j = base::json;
    return std::make_tuple(
        j::Member("id", &Event::id), j::Member("key", &Event::key),
        j::Member("server", &Event::server), j::Member("startedAt", &Event::started_at),
        j::Member("firstAfterExchange", &Event::first_after_exchange),
        j::Member("lastBeforeExchange", &Event::last_before_exchange),
        j::Member("lastBeforeAt", &Event::last_before_at),
        j::Member("lastBeforeServer", &Event::last_before_server),
        j::Member("lastSeenAt", &Event::last_seen_at), j::Member("responses", &Event::responses),
        j::Member("acceptedAt", &Event::accepted_at), j::Member("drifts", &Event::drifts),
        j::Member("marks", &Event::marks));
  }
  friend bool operator==(const Event&, const Event&) = default;
};

struct Contract {
  // The store's identifier; 0 until stored.
  std::int64_t id = 0;
  contract::Key key;
  int version = kModelVersion;
  std::int64_t responses = 0;
  // The start of the third response; zero while forming.
  base::Time formed_at{};
  // The latest response that raised no change.
  Sighting last_match;
  // In order of first sight.
  std::vector<BaselineField> fields;
  // The store loads the open ones only.
  std::vector<Event> events;

  bool Formed() const { return !base::IsZero(formed_at); }

  // Learns the response into the contract (forming, or checking it against the baseline and
  // recording drifts) and gives the response's mark: total 0 and no paths when nothing deviated.
  // Changes the contract in place: a caller that keeps the old value copies it first.
  ExchangeMark Observe(const Response& response);
  // The accepted baseline.
  Shape Baseline() const;
  // The changes the shape would raise against the contract, without recording anything.
  std::vector<Change> Deviations(const Shape& shape) const;

  // Brings a contract learned under model version 0 to the current one.
  void Upgrade(const Shape& shape);
  // Takes in the paths inside embedded JSON that the contract types as json but lacks.
  void Adopt(const Shape& shape, std::string_view exchange);
  // Upgrades an old contract with its latest response without counting it; false, and nothing
  // changed, for a contract already at the current model version.
  bool Refresh(const Response& response);
  // Settles the mixed fields among the paths: each keeps its type seen most often, and the
  // others become "type" drifts filed under the exchange where one of them was seen last.
  Contract Split(const std::vector<std::string>& paths) const;

  static constexpr auto JsonFields() {
    namespace j = base::json;
    return std::make_tuple(
        j::Member("id", &Contract::id), j::Member("key", &Contract::key),
        j::Member("version", &Contract::version), j::Member("responses", &Contract::responses),
        j::Member("formedAt", &Contract::formed_at), j::Member("lastMatch", &Contract::last_match),
        j::Member("fields", &Contract::fields), j::Member("events", &Contract::events));
  }
  friend bool operator==(const Contract&, const Contract&) = default;

 private:
  std::vector<Change> Form(const Shape& shape, std::string_view exchange);
  void Remember(const Response& response);
  ExchangeMark Record(const std::vector<Change>& changes, const Response& response);
  Event& OpenEvent(const Response& response);
  void Recall(const std::vector<std::string>& known, const Response& response);
  // The embedded roots of the shape below json fields of the contract that it does not know.
  std::vector<std::string> UnknownRoots(const Shape& shape, const PathIndex& index) const;
  bool HasUnknownEmbedded(const Shape& shape) const;
  PathIndex IndexFields() const;
  // The field with the path, appended when new and there is room; null when the contract is full.
  BaselineField* FieldFor(PathIndex& index, std::string_view path, std::string_view exchange);
};

// How the stored traffic of one endpoint is checked against its contract.
enum class CheckMode { kNone = 0, kUncheckedOnly = 1, kReplayAll = 2 };

// The checking state of one endpoint's stored traffic.
struct Backlog {
  contract::Key key;
  std::int64_t total = 0;
  std::int64_t unchecked = 0;
  std::int64_t first_unchecked = 0;
  std::int64_t last_checked = 0;
  std::int64_t responses = 0;
  bool accepted = false;

  CheckMode Mode() const;
  // Responses to read for the mode.
  std::int64_t Work() const;
  // Whether the stored traffic can rebuild the contract.
  bool Replayable() const;
};

}  // namespace dravo::contract
