#pragma once

// A held exchange as listeners and the front end see it, and the front end's answer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "domain/traffic/header.h"
#include "proxy/interventions.h"

namespace dravo::app {

struct HeaderPair {
  std::string name{};
  std::string value{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("name", &HeaderPair::name), Member("value", &HeaderPair::value)};
  }
};

struct PausedExchange {
  std::string id{};  // of the pause
  std::string exchange_id{};
  std::string stage{};
  std::string method{};
  std::string url{};
  int status_code = 0;
  std::vector<HeaderPair> headers{};  // never null
  std::string body{};
  bool body_editable = false;
  std::int64_t body_size = 0;
  base::Time paused_at{};
  base::Time deadline{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("id", &PausedExchange::id),
                      Member("exchangeId", &PausedExchange::exchange_id),
                      Member("stage", &PausedExchange::stage),
                      Member("method", &PausedExchange::method),
                      Member("url", &PausedExchange::url),
                      Member("statusCode", &PausedExchange::status_code),
                      Member("headers", &PausedExchange::headers),
                      Member("body", &PausedExchange::body),
                      Member("bodyEditable", &PausedExchange::body_editable),
                      Member("bodySize", &PausedExchange::body_size),
                      Member("pausedAt", &PausedExchange::paused_at),
                      Member("deadline", &PausedExchange::deadline)};
  }
};

// The zero decision continues unchanged.
struct PauseDecision {
  bool abort = false;
  std::string method{};
  std::string url{};
  int status_code = 0;
  // Absent or null keeps the headers; an empty list removes them all.
  std::optional<std::vector<HeaderPair>> headers{};
  std::string body{};
  bool body_changed = false;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("abort", &PauseDecision::abort),
                      Member("method", &PauseDecision::method),
                      Member("url", &PauseDecision::url),
                      Member("statusCode", &PauseDecision::status_code),
                      Member("headers", &PauseDecision::headers),
                      Member("body", &PauseDecision::body),
                      Member("bodyChanged", &PauseDecision::body_changed)};
  }
};

// Names in byte order, one pair per value in stored order.
std::vector<HeaderPair> ToPairs(const traffic::Header& header);
// Pairs without a name are dropped; names are merged under their canonical form, in order.
traffic::Header FromPairs(const std::vector<HeaderPair>& pairs);
// What the proxy applies for the front end's answer to `paused`.
proxy::Decision ToProxyDecision(const proxy::Paused& paused, const PauseDecision& decision);
// The decision that cancels the exchange.
proxy::Decision Aborted();
// The decision that changes nothing.
proxy::Decision Unchanged(const proxy::Paused& paused);

// An exchange was held at a breakpoint (`paused`), or the hold `pause` ended (`paused` null).
struct BreakpointHeld {
  const PausedExchange* paused;
  const std::string& pause;
};

}  // namespace dravo::app
