#pragma once

// A request chain: ordered steps over saved requests of the API client, each optionally after a
// pause, with values changed for that step, sent again until its expectations pass or while its
// response still matches, and judged by expectations. The record of a chain file.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "domain/apiclient/request.h"
#include "domain/chain/auth.h"
#include "domain/chain/override.h"
#include "domain/uptime/assertion.h"

namespace dravo::chain {

using ID = std::string;
using StepID = std::string;

// Where the values captured by the steps go.
using SaveTo = std::string;
inline constexpr std::string_view kSaveToRun = "run";
inline constexpr std::string_view kSaveToEnvironment = "environment";

inline constexpr std::size_t kMaxNameLength = 128;  // code points
inline constexpr std::size_t kMaxSteps = 50;
inline constexpr std::size_t kMaxConditions = 20;
inline constexpr std::size_t kMaxOverrideRows = 50;
inline constexpr std::int64_t kMaxPauseMs = 600'000;
inline constexpr std::int64_t kMinIntervalMs = 100;
inline constexpr std::int64_t kMaxLimitMs = 600'000;

using Milliseconds = std::chrono::milliseconds;

// Send the step again while its expectations fail.
struct Until {
  std::int64_t interval_ms = 0;  // the wait after a failed attempt
  std::int64_t limit_ms = 0;     // from the step's start until the last attempt may start

  Milliseconds Interval() const { return Milliseconds(interval_ms); }
  Milliseconds Limit() const { return Milliseconds(limit_ms); }

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("intervalMs", &Until::interval_ms),
                      Member("limitMs", &Until::limit_ms)};
  }
  friend bool operator==(const Until&, const Until&) = default;
};

// Send the step again while its response still meets every condition.
struct Repeat {
  std::vector<uptime::Assertion> while_conditions;
  std::int64_t interval_ms = 0;
  std::int64_t limit_ms = 0;

  Milliseconds Interval() const { return Milliseconds(interval_ms); }
  Milliseconds Limit() const { return Milliseconds(limit_ms); }

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("while", &Repeat::while_conditions),
                      Member("intervalMs", &Repeat::interval_ms),
                      Member("limitMs", &Repeat::limit_ms)};
  }
  friend bool operator==(const Repeat&, const Repeat&) = default;
};

struct Step {
  StepID id;
  RequestID request;
  std::int64_t pause_ms = 0;  // before the first attempt
  std::optional<Until> until;
  std::optional<Repeat> repeat;
  std::optional<Override> override;
  std::vector<uptime::Assertion> expect;  // empty: status 200-299

  Milliseconds Pause() const { return Milliseconds(pause_ms); }

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("id", &Step::id),
                      Member("request", &Step::request),
                      Member("pauseMs", &Step::pause_ms, kOmitEmpty),
                      Member("until", &Step::until, kOmitEmpty),
                      Member("repeat", &Step::repeat, kOmitEmpty),
                      Member("override", &Step::override, kOmitEmpty),
                      Member("expect", &Step::expect)};
  }
  friend bool operator==(const Step&, const Step&) = default;
};

struct Chain {
  ID id;
  std::string name;
  SaveTo save_to;
  std::optional<Auth> auth;
  std::vector<Step> steps;

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("id", &Chain::id), Member("name", &Chain::name),
                      Member("saveTo", &Chain::save_to), Member("auth", &Chain::auth, kOmitEmpty),
                      Member("steps", &Chain::steps)};
  }
  friend bool operator==(const Chain&, const Chain&) = default;
};

// What every reader and writer of chains applies first: the name, identifiers and sign-in block
// trimmed, "run" for any place to save other than exactly "environment", expectations and
// repeat conditions normalised, overrides without rows dropped.
Chain Normalize(Chain chain);

// The steps' requests in step order, repeats included; the sign-in block's are not.
std::vector<RequestID> RequestIDs(const Chain& chain);

// The step's expectations, or the single default one: status 200-299.
std::vector<uptime::Assertion> Expectations(const Step& step);

}  // namespace dravo::chain
