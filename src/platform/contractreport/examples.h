/*
 * Builds the inputs from small parts: Seen, Drift, Key and Contract make single records, and
 * ContractChange, HostDiff and FillComparison assemble them into one input per page. Times, counts
 * and addresses are constants, so expected texts can be written out in full. Callers choose the
 * time zone and whether values are hidden, and may change the result before building a view. The
 * comparison is filled in place, since its pairs hold pointers into their owner.
 */
#pragma once

// Fixed inputs of the three pages for the tests and the browser check: recorded data that tries
// to break out of its place, a value that must not reach a types-only file, a removed exchange.

#include <deque>
#include <string>
#include <string_view>

#include "domain/contract/outline.h"
#include "domain/contract/path.h"
#include "platform/contractreport/contractreport.h"
#include "platform/contractreport/hostreport.h"

namespace dravo::contractreport::examples {

// Sits in the body and in the examples of the id field, so a search for it tells whether a value
// reached a page.
inline constexpr std::string_view kMarker = "MARKER-VALUE-7f3a";
inline constexpr std::string_view kHostileKey = "<img src=x onerror=alert(1)>";
inline constexpr std::string_view kHostileValue = "</script><script>alert(2)</script>";

// Dereferences the parse result, so the text must be a valid time.
inline base::Time At(std::string_view rfc3339) { return *base::ParseTime(rfc3339); }

// {"id":"MARKER…","<img …>":"</script>…","n":1}
inline std::string Body() {
  // The field name and the second value are spelled out again here; a change to kHostileKey or
  // kHostileValue has to be made in this text too.
  return std::string(R"({"id":")") + std::string(kMarker) + R"(","<img src=x onerror=alert(1)>":)" +
         R"("</script><script>alert(2)</script>","n":1})";
}

inline Sighting Seen(std::string exchange, std::int64_t sequence, std::string_view at,
                     std::string server, const std::vector<std::string>& marked) {
  Sighting s{.exchange = std::move(exchange),
             .sequence = sequence,
             .at = At(at),
             .server = std::move(server),
             .exists = true,
             .excerpt = {}};
  s.excerpt = *contract::Outline(Body(), contract::MarkedPaths(marked));
  return s;
}

// An empty set of types means the field is absent on that side, as in added and missing drifts.
inline contract::Drift Drift(std::int64_t id, std::string path, std::string_view kind,
                             contract::Types was, contract::Types now, std::string was_example = {},
                             std::string now_example = {}) {
  contract::Drift d;
  d.id = id;
  d.path = std::move(path);
  d.kind = std::string(kind);
  d.was = was;
  d.now = now;
  d.was_example = std::move(was_example);
  d.now_example = std::move(now_example);
  return d;
}

// The endpoint is fixed, so contracts made for two hosts describe the same one and can be
// compared.
inline contract::Key Key(std::string host) {
  return contract::Key{
      .host = std::move(host), .method = "GET", .path_template = "/users/{id}", .status = 200};
}

inline Input ContractChange(bool hide_values, std::string zone) {
  using contract::Types;
  const Types number = Types::Named("number");
  const Types string = Types::Named("string");
  Input in;
  contract::Event& e = in.event;
  e.id = 11;
  e.key = Key("api.example.test");
  e.server = "10.0.0.2:443";
  e.started_at = At("2026-11-18T09:00:05Z");
  e.responses = 7;
  // One changed type, one added field and five missing ones. Five are enough to get past the three
  // paths a finding names, leaving "2 more".
  e.drifts = {
      Drift(1, "id", "type", number, string, "42", std::string(kMarker)),
      Drift(2, std::string(kHostileKey), "added", Types(), string, "", std::string(kHostileValue)),
      Drift(3, "a", "missing", string, Types(), "x"),
      Drift(4, "b", "missing", string, Types(), "x"),
      Drift(5, "c", "missing", string, Types(), "x"),
      Drift(6, "d", "missing", string, Types(), "x"),
      Drift(7, "e", "missing", string, Types(), "x"),
  };
  contract::Event other;
  other.id = 12;
  other.server = "10.0.0.9:443";
  other.started_at = At("2026-11-17T08:00:00Z");
  // Copies the event, so this must come after its fields are set; later changes to in.event do not
  // reach the list.
  in.events = {e, other};
  // One row per case: an old server that still responds, the new one, an old one silent since the
  // change, and one with its own event, whose missing last_at is shown as a dash.
  in.servers = {
      {.server = "10.0.0.1:443", .before = 1200, .after = 4, .last_at = At("2026-11-18T10:00:00Z")},
      {.server = "10.0.0.2:443", .before = 3, .after = 7, .last_at = At("2026-11-18T11:00:00Z")},
      {.server = "10.0.0.3:443", .before = 2, .after = 0, .last_at = At("2026-11-16T11:00:00Z")},
      {.server = "10.0.0.9:443", .before = 5, .after = 9, .last_at = {}},
  };
  in.before = Seen("ex-before", 41, "2026-11-18T08:59:00Z", "10.0.0.1:443", {});
  // The first response with the new model was removed by retention.
  in.after = Sighting{.exchange = "ex-after", .at = e.started_at, .server = e.server};
  in.hide_values = hide_values;
  in.now = {.time = At("2026-11-18T12:00:00Z"), .zone = std::move(zone)};
  return in;
}

inline contract::Contract Contract(std::string host, std::int64_t responses, bool formed = true) {
  contract::Contract c;
  c.key = Key(std::move(host));
  c.responses = responses;
  // With formed off, formed_at keeps its default, as for a contract still collecting responses.
  if (formed) c.formed_at = At("2026-11-01T00:00:00Z");
  return c;
}

inline std::vector<contract::HostDiff> HostDiffs() {
  using contract::Types;
  return {
      {.path = "id",
       .kind = "type",
       .here = Types::Named("number"),
       .there = Types::Named("string"),
       .here_example = "42",
       .there_example = std::string(kMarker),
       .here_required = true,
       .there_required = true},
      {.path = std::string(kHostileKey),
       .kind = "only-there",
       .here = Types(),
       .there = Types::Named("string"),
       .here_example = "",
       .there_example = std::string(kHostileValue),
       .here_required = false,
       .there_required = false},
  };
}

inline DiffInput HostDiff(bool hide_values, std::string zone) {
  DiffInput in;
  in.here = Contract("staging.example.test", 12);
  in.there = Contract("api.example.test", 30);
  in.diffs = HostDiffs();
  in.here_last = Seen("ex-here", 77, "2026-11-18T11:30:00Z", "10.1.0.1:443", {"id"});
  // The empty exchange name selects the unrecorded note, and the default time keeps the date out
  // of the card's meta.
  in.there_last = Sighting{.at = {}, .server = ""};  // never matched a response
  in.hide_values = hide_values;
  in.now = {.time = At("2026-11-18T12:00:00Z"), .zone = std::move(zone)};
  return in;
}

// The comparison's pairs point into the contracts, which the fixture keeps.
struct HostComparison {
  // A deque keeps its elements in place on push_back, so pointers handed out by Add stay valid; a
  // vector could move them.
  std::deque<contract::Contract> contracts;
  ComparisonInput input;

  const contract::Contract* Add(std::string host, std::string path_template, std::int64_t responses,
                                bool formed = true) {
    contract::Contract c = Contract(std::move(host), responses, formed);
    c.key.path_template = std::move(path_template);
    contracts.push_back(std::move(c));
    return &contracts.back();
  }
  // At least one side must be non-null, as the endpoint is taken from the one that is there.
  void Pair(std::vector<contract::HostPair>& list, const contract::Contract* here,
            const contract::Contract* there, std::vector<contract::HostDiff> diffs = {}) {
    const contract::Contract* any = here != nullptr ? here : there;
    list.push_back(
        {.endpoint = any->key.Endpoint(), .here = here, .there = there, .diffs = std::move(diffs)});
  }
};

// Appends to the lists, so it expects a fresh object. Copying the object afterwards would leave
// the copied pairs pointing into the original's contracts.
inline void FillComparison(HostComparison& h, bool hide_values, std::string zone) {
  const std::string here = "staging.example.test";
  const std::string there = "api.example.test";
  contract::Comparison& c = h.input.comparison;
  c.here = here;
  c.there = there;
  h.Pair(c.differ, h.Add(here, "/users/{id}", 12), h.Add(there, "/users/{id}", 30), HostDiffs());
  h.Pair(c.only_here, h.Add(here, "/debug", 4), nullptr);
  h.Pair(c.only_there, nullptr, h.Add(there, "/" + std::string(kHostileKey), 5));
  h.Pair(c.forming, h.Add(here, "/orders", 2, false), h.Add(there, "/orders", 8));
  h.Pair(c.forming, nullptr, h.Add(there, "/carts", 1, false));
  h.Pair(c.same, h.Add(here, "/health", 1500), h.Add(there, "/health", 2200));
  h.input.hide_values = hide_values;
  h.input.now = {.time = At("2026-11-18T12:00:00Z"), .zone = std::move(zone)};
}

}  // namespace dravo::contractreport::examples
