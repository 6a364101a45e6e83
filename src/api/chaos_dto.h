#pragma once

// The chaos service's transfer objects: lowerCamelCase keys, optional values written as null,
// lists always arrays.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/chaos/chaos_state.h"
#include "base/json.h"
#include "base/time.h"
#include "domain/chaos/profile.h"

namespace dravo::api {

struct ChaosRunStateDTO {
  std::string seed;
  base::Time first_started_at{};
  base::Time started_at{};
  std::int64_t requests = 0;
  std::int64_t effects = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ChaosRunStateDTO;
    return std::tuple{Member("seed", &D::seed), Member("firstStartedAt", &D::first_started_at),
                      Member("startedAt", &D::started_at), Member("requests", &D::requests),
                      Member("effects", &D::effects)};
  }
};

struct ChaosStateDTO {
  bool enabled = false;
  std::string active_profile_id;
  std::string active_profile_name;
  std::optional<ChaosRunStateDTO> run;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ChaosStateDTO;
    return std::tuple{Member("enabled", &D::enabled),
                      Member("activeProfileId", &D::active_profile_id),
                      Member("activeProfileName", &D::active_profile_name), Member("run", &D::run)};
  }
};

struct ChaosRunDTO {
  std::string source;
  std::string server_name;
  std::string profile_id;
  std::string profile_name;
  std::string seed;
  base::Time first_started_at{};
  base::Time started_at{};
  std::uint64_t requests = 0;
  std::uint64_t effects = 0;
  bool current = false;
  bool profile_deleted = false;
  bool server_deleted = false;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ChaosRunDTO;
    return std::tuple{Member("source", &D::source),
                      Member("serverName", &D::server_name),
                      Member("profileId", &D::profile_id),
                      Member("profileName", &D::profile_name),
                      Member("seed", &D::seed),
                      Member("firstStartedAt", &D::first_started_at),
                      Member("startedAt", &D::started_at),
                      Member("requests", &D::requests),
                      Member("effects", &D::effects),
                      Member("current", &D::current),
                      Member("profileDeleted", &D::profile_deleted),
                      Member("serverDeleted", &D::server_deleted)};
  }
};

struct ChaosProblemDTO {
  std::string field;
  std::string code;
  std::string message;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("field", &ChaosProblemDTO::field),
                      Member("code", &ChaosProblemDTO::code),
                      Member("message", &ChaosProblemDTO::message)};
  }
};

struct ChaosReplayDTO {
  std::optional<ChaosStateDTO> state;
  std::optional<ChaosProblemDTO> problem;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("state", &ChaosReplayDTO::state),
                      Member("problem", &ChaosReplayDTO::problem)};
  }
};

struct ChaosProfileSummaryDTO {
  std::string id;
  std::string name;
  std::int64_t rule_count = 0;
  std::int64_t enabled_rule_count = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ChaosProfileSummaryDTO;
    return std::tuple{Member("id", &D::id), Member("name", &D::name),
                      Member("ruleCount", &D::rule_count),
                      Member("enabledRuleCount", &D::enabled_rule_count)};
  }
};

struct ChaosDelayDTO {
  std::int64_t min_ms = 0;
  std::int64_t max_ms = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("minMs", &ChaosDelayDTO::min_ms),
                      Member("maxMs", &ChaosDelayDTO::max_ms)};
  }
};

struct ChaosDelayBlockDTO {
  bool enabled = false;
  std::int64_t probability = 0;
  ChaosDelayDTO response;
  std::optional<ChaosDelayDTO> request;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ChaosDelayBlockDTO;
    return std::tuple{Member("enabled", &D::enabled), Member("probability", &D::probability),
                      Member("response", &D::response), Member("request", &D::request)};
  }
};

struct ChaosErrorBlockDTO {
  bool enabled = false;
  std::int64_t probability = 0;
  std::vector<std::int64_t> codes;
  std::optional<std::int64_t> retry_after_sec;
  std::string moment;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ChaosErrorBlockDTO;
    return std::tuple{Member("enabled", &D::enabled), Member("probability", &D::probability),
                      Member("codes", &D::codes), Member("retryAfterSec", &D::retry_after_sec),
                      Member("moment", &D::moment)};
  }
};

struct ChaosNetworkBlockDTO {
  bool enabled = false;
  std::int64_t probability = 0;
  std::vector<std::string> kinds;
  std::int64_t hang_sec = 0;
  std::string moment;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ChaosNetworkBlockDTO;
    return std::tuple{Member("enabled", &D::enabled), Member("probability", &D::probability),
                      Member("kinds", &D::kinds), Member("hangSec", &D::hang_sec),
                      Member("moment", &D::moment)};
  }
};

struct ChaosSpeedBlockDTO {
  bool enabled = false;
  std::int64_t probability = 0;
  std::string preset;
  std::optional<std::int64_t> down_kbps;
  std::optional<std::int64_t> up_kbps;
  std::int64_t latency_ms = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ChaosSpeedBlockDTO;
    return std::tuple{Member("enabled", &D::enabled), Member("probability", &D::probability),
                      Member("preset", &D::preset),   Member("downKBps", &D::down_kbps),
                      Member("upKBps", &D::up_kbps),  Member("latencyMs", &D::latency_ms)};
  }
};

struct ChaosRuleDTO {
  std::string id;
  bool enabled = false;
  std::string method;
  std::string host;
  std::string path;
  std::string label;   // read only
  bool inert = false;  // read only
  ChaosDelayBlockDTO delay;
  ChaosErrorBlockDTO errors;
  ChaosNetworkBlockDTO network;
  ChaosSpeedBlockDTO speed;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ChaosRuleDTO;
    return std::tuple{Member("id", &D::id),         Member("enabled", &D::enabled),
                      Member("method", &D::method), Member("host", &D::host),
                      Member("path", &D::path),     Member("label", &D::label),
                      Member("inert", &D::inert),   Member("delay", &D::delay),
                      Member("errors", &D::errors), Member("network", &D::network),
                      Member("speed", &D::speed)};
  }
};

struct ChaosProfileDTO {
  std::string id;
  std::string name;
  std::vector<ChaosRuleDTO> rules;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("id", &ChaosProfileDTO::id), Member("name", &ChaosProfileDTO::name),
                      Member("rules", &ChaosProfileDTO::rules)};
  }
};

struct ChaosProfileSaveDTO {
  std::optional<ChaosProfileSummaryDTO> profile;
  std::optional<ChaosProblemDTO> problem;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("profile", &ChaosProfileSaveDTO::profile),
                      Member("problem", &ChaosProfileSaveDTO::problem)};
  }
};

struct ChaosRuleSaveDTO {
  std::optional<ChaosRuleDTO> rule;
  std::optional<ChaosProblemDTO> problem;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("rule", &ChaosRuleSaveDTO::rule),
                      Member("problem", &ChaosRuleSaveDTO::problem)};
  }
};

struct ChaosSpeedPresetDTO {
  std::string id;
  std::int64_t down_kbps = 0;
  std::int64_t up_kbps = 0;
  std::int64_t latency_ms = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ChaosSpeedPresetDTO;
    return std::tuple{Member("id", &D::id), Member("downKBps", &D::down_kbps),
                      Member("upKBps", &D::up_kbps), Member("latencyMs", &D::latency_ms)};
  }
};

struct ChaosLimitsDTO {
  std::int64_t max_name_length = 0;
  std::int64_t min_probability = 0;
  std::int64_t max_probability = 0;
  std::int64_t max_delay_ms = 0;
  std::vector<std::int64_t> preset_codes;
  std::int64_t min_custom_code = 0;
  std::int64_t max_custom_code = 0;
  std::vector<std::int64_t> retry_after_codes;
  std::int64_t max_retry_after_sec = 0;
  std::vector<std::string> network_kinds;
  std::int64_t min_hang_sec = 0;
  std::int64_t max_hang_sec = 0;
  std::int64_t default_hang_sec = 0;
  std::int64_t min_kbps = 0;
  std::int64_t max_kbps = 0;
  std::int64_t max_latency_ms = 0;
  std::vector<ChaosSpeedPresetDTO> speed_presets;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ChaosLimitsDTO;
    return std::tuple{Member("maxNameLength", &D::max_name_length),
                      Member("minProbability", &D::min_probability),
                      Member("maxProbability", &D::max_probability),
                      Member("maxDelayMs", &D::max_delay_ms),
                      Member("presetCodes", &D::preset_codes),
                      Member("minCustomCode", &D::min_custom_code),
                      Member("maxCustomCode", &D::max_custom_code),
                      Member("retryAfterCodes", &D::retry_after_codes),
                      Member("maxRetryAfterSec", &D::max_retry_after_sec),
                      Member("networkKinds", &D::network_kinds),
                      Member("minHangSec", &D::min_hang_sec),
                      Member("maxHangSec", &D::max_hang_sec),
                      Member("defaultHangSec", &D::default_hang_sec),
                      Member("minKBps", &D::min_kbps),
                      Member("maxKBps", &D::max_kbps),
                      Member("maxLatencyMs", &D::max_latency_ms),
                      Member("speedPresets", &D::speed_presets)};
  }
};

ChaosStateDTO ToChaosStateDTO(const app::ChaosState& state);
std::vector<ChaosRunDTO> ToChaosRunDTOs(const std::vector<app::ChaosRunRecord>& records);
ChaosRuleDTO ToChaosRuleDTO(const chaos::Rule& rule);
// "label" and "inert" are ignored; the rule gets no conditions.
chaos::Rule FromChaosRuleDTO(const ChaosRuleDTO& dto);
ChaosProfileDTO ToChaosProfileDTO(const chaos::Profile& profile);
ChaosProfileSummaryDTO ToChaosProfileSummaryDTO(const chaos::Profile& profile);
ChaosLimitsDTO ChaosLimits();
// The first problem of a rule that the editor shows at a field; none when the rule is valid or
// fails in a way no field names.
std::optional<ChaosProblemDTO> ChaosRuleProblem(const chaos::Rule& rule);

}  // namespace dravo::api
