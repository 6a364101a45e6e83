/*
 * Declares the JSON shapes of a chain's checks and insight, and the functions that fill them. A
 * ChainInsightDTO holds the whole reply for a period: the sign-in and the steps share one node
 * type, and outcomes and breaks hang beside them. JsonFields in each struct pairs a JSON key with
 * a member, so a member left out of that tuple isn't part of the declared JSON. The keys are what
 * the page reads and differ from the member names in places, such as "break" for break_at.
 */
#pragma once

// A chain monitor's runs as the monitoring page shows them: the chain part of one check, and the
// insight of a period with its nodes, sign-in outcomes and breaks. Instants are RFC 3339 texts
// (empty when unset), durations fractional milliseconds, absent figures and nodes null, lists
// always arrays.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/common_dto.h"
#include "base/json.h"
#include "base/time.h"
#include "domain/uptime/chain_beat.h"
#include "domain/uptime/chain_report.h"

namespace dravo::app {
// Declared only, as the converter below takes it by reference. Code that builds one or reads its
// members has to include its own header.
struct ChainInsight;
}  // namespace dravo::app

namespace dravo::api {

// The chain part of one check.
struct ChainBeatDTO {
  // 0 when the run didn't break; a break at the second step has 2. The key is "break", a word C++
  // reserves, hence the other member name.
  std::int64_t break_at = 0;
  // Names of the outcomes; both are empty when the run had neither a sign-in nor a renewal.
  std::string auth{}, renewal{};
  double auth_ms = 0;
  // In step order, the first step at index 0.
  std::vector<double> steps_ms{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ChainBeatDTO;
    return std::tuple{Member("break", &D::break_at), Member("auth", &D::auth),
                      Member("renewal", &D::renewal), Member("authMs", &D::auth_ms),
                      Member("stepsMs", &D::steps_ms)};
  }
};

struct ChainCallDTO {
  std::string name{}, method{}, path{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("name", &ChainCallDTO::name), Member("method", &ChainCallDTO::method),
                      Member("path", &ChainCallDTO::path)};
  }
};

// Its share counts broken runs, unlike the chain's, which counts passed ones.
struct ChainNodeInsightDTO {
  int number = 0;  // 0 the sign-in, else the step's from 1
  std::string name{};
  std::vector<ChainCallDTO> calls{};
  std::vector<std::string> passes{};
  // Runs that reached the node and runs that broke at it. With 8 executed and 6 broken the share
  // is 0.75.
  std::int64_t executed = 0, broke = 0;
  // The share is null when nothing was executed. The percentiles are null together when the report
  // has none, whatever the share is.
  std::optional<double> share{}, p50_ms{}, p95_ms{};
  // Empty when the node has no main cause; the message then stays at its default.
  std::string cause{};
  PhraseDTO message{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ChainNodeInsightDTO;
    return std::tuple{
        Member("number", &D::number), Member("name", &D::name),         Member("calls", &D::calls),
        Member("passes", &D::passes), Member("executed", &D::executed), Member("broke", &D::broke),
        Member("share", &D::share),   Member("p50Ms", &D::p50_ms),      Member("p95Ms", &D::p95_ms),
        Member("cause", &D::cause),   Member("message", &D::message)};
  }
};

// Reuses and refreshes are given as counts alone, while sign-ins and failures also come with the
// instants they happened at.
struct ChainAuthOutcomesDTO {
  std::int64_t reused = 0, refreshed = 0, refreshed_on_401 = 0, signed_in = 0, signed_in_on_401 = 0,
               failed = 0;
  std::vector<std::string> signed_in_at{}, failed_at{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ChainAuthOutcomesDTO;
    return std::tuple{Member("reused", &D::reused),
                      Member("refreshed", &D::refreshed),
                      Member("refreshedOn401", &D::refreshed_on_401),
                      Member("signedIn", &D::signed_in),
                      Member("signedInOn401", &D::signed_in_on_401),
                      Member("failed", &D::failed),
                      Member("signedInAt", &D::signed_in_at),
                      Member("failedAt", &D::failed_at)};
  }
};

// One break of the chain within the period, with the step it broke at and its cause.
struct ChainIncidentDTO {
  std::string start{}, end{};  // clipped to the period
  double duration_ms = 0;
  bool open = false, started_before = false;
  std::int64_t break_at = 0;
  std::string cause{};
  PhraseDTO message{};
  std::string server{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ChainIncidentDTO;
    return std::tuple{Member("start", &D::start),
                      Member("end", &D::end),
                      Member("durationMs", &D::duration_ms),
                      Member("open", &D::open),
                      Member("startedBefore", &D::started_before),
                      Member("break", &D::break_at),
                      Member("cause", &D::cause),
                      Member("message", &D::message),
                      Member("server", &D::server)};
  }
};

// The reply for one chain and period. Its share is passed by runs: 8 runs with 6 broken give 0.25.
struct ChainInsightDTO {
  std::string name{}, from{}, to{};
  std::int64_t runs = 0, passed = 0, broken = 0;
  std::optional<double> share{}, p50_ms{}, p95_ms{};
  int incidents = 0;
  // Whole milliseconds, unlike the breaks' durations, which keep their fractions.
  std::int64_t downtime_ms = 0;
  // Null when no node stands out as the worst, as in a period without runs. The sign-in is -1 here
  // but 0 in its node's `number`, so a reader has to map one to the other.
  std::optional<std::int64_t> worst{};  // -1 the sign-in, else the step's number
  std::optional<ChainNodeInsightDTO> auth{};
  // The entry at index i has number i + 1. The list can be longer than the present chain, as steps
  // removed since still show the runs they had.
  std::vector<ChainNodeInsightDTO> steps{};
  std::optional<ChainAuthOutcomesDTO> outcomes{};  // exactly when `auth` is there
  std::vector<ChainIncidentDTO> breaks{};
  // The order of this tuple shows in the JSON text. The service's tests compare stretches that
  // span several keys, so moving a member can break them.
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ChainInsightDTO;
    return std::tuple{Member("name", &D::name),
                      Member("from", &D::from),
                      Member("to", &D::to),
                      Member("runs", &D::runs),
                      Member("passed", &D::passed),
                      Member("broken", &D::broken),
                      Member("share", &D::share),
                      Member("p50Ms", &D::p50_ms),
                      Member("p95Ms", &D::p95_ms),
                      Member("incidents", &D::incidents),
                      Member("downtimeMs", &D::downtime_ms),
                      Member("worst", &D::worst),
                      Member("auth", &D::auth),
                      Member("steps", &D::steps),
                      Member("outcomes", &D::outcomes),
                      Member("breaks", &D::breaks)};
  }
};

// Null for a check of a request monitor.
std::optional<ChainBeatDTO> ToChainBeatDTO(const std::optional<uptime::ChainBeat>& chain);
ChainInsightDTO ToChainInsightDTO(const app::ChainInsight& insight);
// The name comes separately because a node carries just its calls' names; the sign-in is passed an
// empty one.
ChainNodeInsightDTO ChainNodeDTO(const uptime::ChainNode& node, int number, std::string name,
                                 const uptime::ChainStepReport& report);
ChainAuthOutcomesDTO ChainOutcomesDTO(const uptime::AuthOutcomes& outcomes);
std::vector<std::string> Timestamps(const std::vector<base::Time>& times);

}  // namespace dravo::api
