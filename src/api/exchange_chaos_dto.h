/*
 * Two plain structs hold the data, and each lists its JSON names beside pointers to its members in
 * a compile-time tuple for base::json. ExchangeChaosDTO carries the profile, rule, seed and
 * sequence once and nests the effects as a list. ToExchangeChaosDTO makes the outer struct from a
 * traffic::ChaosRef.
 */
#pragma once

// The chaos applied to one recorded exchange, as the front end sees it.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "domain/traffic/chaos.h"

namespace dravo::api {

// A flat record for effects of different kinds, told apart by `kind`. A field that is not set
// keeps its zero or empty default, so 0 alone does not tell "not set" from a real zero.
struct ChaosEffectDTO {
  std::string kind;
  std::int64_t ms = 0;
  int status = 0;
  std::string moment;
  int retry_after_sec = 0;
  std::string network;
  std::string reason;
  std::int64_t bytes = 0;
  std::int64_t total_bytes = 0;
  std::int64_t limit_ms = 0;
  std::string preset;
  int down_kbps = 0;
  int up_kbps = 0;
  int latency_ms = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using E = ChaosEffectDTO;
    // The strings are the names on the wire, in camel case unlike the members. Changing a string
    // changes the JSON, renaming a member does not, and a new member stays out of the tuple until
    // it gets an entry here.
    return std::tuple{Member("kind", &E::kind),
                      Member("ms", &E::ms),
                      Member("status", &E::status),
                      Member("moment", &E::moment),
                      Member("retryAfterSec", &E::retry_after_sec),
                      Member("network", &E::network),
                      Member("reason", &E::reason),
                      Member("bytes", &E::bytes),
                      Member("totalBytes", &E::total_bytes),
                      Member("limitMs", &E::limit_ms),
                      Member("preset", &E::preset),
                      Member("downKBps", &E::down_kbps),
                      Member("upKBps", &E::up_kbps),
                      Member("latencyMs", &E::latency_ms)};
  }
};

struct ExchangeChaosDTO {
  std::string profile_id;
  std::string profile_name;
  std::string rule_id;
  std::string rule_label;
  std::string seed;
  std::uint64_t sequence = 0;
  std::optional<base::Time> run_started_at;  // null when the run is unknown
  std::vector<ChaosEffectDTO> effects;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using C = ExchangeChaosDTO;
    return std::tuple{Member("profileId", &C::profile_id),
                      Member("profileName", &C::profile_name),
                      Member("ruleId", &C::rule_id),
                      Member("ruleLabel", &C::rule_label),
                      Member("seed", &C::seed),
                      Member("sequence", &C::sequence),
                      Member("runStartedAt", &C::run_started_at),
                      Member("effects", &C::effects)};
  }
};

// None when no chaos rule applied.
std::optional<ExchangeChaosDTO> ToExchangeChaosDTO(const traffic::ChaosRef& chaos);

}  // namespace dravo::api
