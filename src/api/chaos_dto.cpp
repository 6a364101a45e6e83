#include "api/chaos_dto.h"

#include "app/chaos/new_session_chaos.h"
#include "domain/chaos/errors.h"
#include "domain/chaos/limits.h"
#include "domain/mocks/errors.h"

namespace dravo::api {
namespace {

ChaosDelayDTO ToDelay(const chaos::Delay& delay) {
  return {.min_ms = delay.min_ms, .max_ms = delay.max_ms};
}

chaos::Delay FromDelay(const ChaosDelayDTO& delay) {
  return {.min_ms = delay.min_ms, .max_ms = delay.max_ms};
}

std::optional<ChaosProblemDTO> Problem(std::string field, std::string code,
                                       const l10n::Error& condition) {
  return ChaosProblemDTO{
      .field = std::move(field), .code = std::move(code), .message = condition.Message()};
}

struct Condition {
  const l10n::Error* error;
  const char* code;
};

// The first recognised condition behind a validation result.
std::optional<ChaosProblemDTO> Recognise(const l10n::Result<void>& result, const char* field,
                                         std::initializer_list<Condition> conditions) {
  if (result) return std::nullopt;
  for (const auto& condition : conditions) {
    if (result.error().Is(*condition.error))
      return Problem(field, condition.code, *condition.error);
  }
  return std::nullopt;
}

const Condition kProbability{&chaos::kProbabilityInvalid, "probabilityInvalid"};
const Condition kMoment{&chaos::kMomentInvalid, "momentInvalid"};
const std::initializer_list<Condition> kDelay = {{&chaos::kDelayInvalid, "delayInvalid"},
                                                 {&chaos::kDelayRange, "delayRange"}};

std::optional<ChaosProblemDTO> SpeedProblem(const chaos::SpeedBlock& speed) {
  auto valid = speed.Validate();
  if (valid) return std::nullopt;
  if (valid.error().Is(chaos::kProbabilityInvalid)) {
    return Problem("speed.probability", "probabilityInvalid", chaos::kProbabilityInvalid);
  }
  if (!chaos::Valid(speed.preset)) {
    return Problem("speed.preset", "presetInvalid", chaos::kSpeedPresetInvalid);
  }
  if (speed.down_kbps && !chaos::ValidKBps(*speed.down_kbps)) {
    return Problem("speed.downKBps", "speedInvalid", chaos::kSpeedInvalid);
  }
  if (speed.up_kbps && !chaos::ValidKBps(*speed.up_kbps)) {
    return Problem("speed.upKBps", "speedInvalid", chaos::kSpeedInvalid);
  }
  if (!chaos::ValidLatency(speed.latency_ms)) {
    return Problem("speed.latencyMs", "latencyInvalid", chaos::kLatencyInvalid);
  }
  if (valid.error().Is(chaos::kSpeedEmpty)) {
    return Problem("speed", "speedEmpty", chaos::kSpeedEmpty);
  }
  return std::nullopt;
}

}  // namespace

ChaosStateDTO ToChaosStateDTO(const app::ChaosState& state) {
  ChaosStateDTO dto{.enabled = state.enabled,
                    .active_profile_id = state.profile_id,
                    .active_profile_name = state.profile_name,
                    .run = std::nullopt};
  if (state.run) {
    dto.run = ChaosRunStateDTO{.seed = state.run->seed,
                               .first_started_at = state.run->first_started_at,
                               .started_at = state.run->started_at,
                               .requests = state.run->requests,
                               .effects = state.run->effects};
  }
  return dto;
}

std::vector<ChaosRunDTO> ToChaosRunDTOs(const std::vector<app::ChaosRunRecord>& records) {
  std::vector<ChaosRunDTO> out;
  out.reserve(records.size());
  for (const auto& record : records) {
    const chaos::Run& run = record.run;
    out.push_back({.source = run.source,
                   .server_name = run.source == chaos::kSourceTraffic ? "" : run.source_name,
                   .profile_id = run.profile_id,
                   .profile_name = run.profile_name,
                   .seed = run.seed.String(),
                   .first_started_at = run.first_started_at,
                   .started_at = run.started_at,
                   .requests = run.requests,
                   .effects = run.effects,
                   .current = record.current,
                   .profile_deleted = record.profile_deleted,
                   .server_deleted = record.source_deleted});
  }
  return out;
}

ChaosRuleDTO ToChaosRuleDTO(const chaos::Rule& rule) {
  ChaosRuleDTO dto;
  dto.id = rule.id;
  dto.enabled = rule.enabled;
  dto.method = rule.match.method;
  dto.host = rule.match.host;
  dto.path = rule.match.path;
  dto.label = app::ChaosRuleLabel(rule.match);
  dto.inert = rule.Inert();
  dto.delay = {.enabled = rule.delay.enabled,
               .probability = rule.delay.probability,
               .response = ToDelay(rule.delay.response),
               .request = std::nullopt};
  if (rule.delay.request) dto.delay.request = ToDelay(*rule.delay.request);
  dto.errors = {.enabled = rule.errors.enabled,
                .probability = rule.errors.probability,
                .codes = rule.errors.codes,
                .retry_after_sec = rule.errors.retry_after_sec,
                .moment = rule.errors.moment.String()};
  dto.network = {.enabled = rule.network.enabled,
                 .probability = rule.network.probability,
                 .kinds = {},
                 .hang_sec = rule.network.hang_sec,
                 .moment = rule.network.moment.String()};
  for (const auto& kind : rule.network.kinds) dto.network.kinds.push_back(kind.String());
  dto.speed = {.enabled = rule.speed.enabled,
               .probability = rule.speed.probability,
               .preset = rule.speed.preset.String(),
               .down_kbps = rule.speed.down_kbps,
               .up_kbps = rule.speed.up_kbps,
               .latency_ms = rule.speed.latency_ms};
  return dto;
}

chaos::Rule FromChaosRuleDTO(const ChaosRuleDTO& dto) {
  chaos::Rule rule;
  rule.id = dto.id;
  rule.enabled = dto.enabled;
  rule.match.method = dto.method;
  rule.match.host = dto.host;
  rule.match.path = dto.path;
  rule.delay.enabled = dto.delay.enabled;
  rule.delay.probability = dto.delay.probability;
  rule.delay.response = FromDelay(dto.delay.response);
  if (dto.delay.request) rule.delay.request = FromDelay(*dto.delay.request);
  rule.errors.enabled = dto.errors.enabled;
  rule.errors.probability = dto.errors.probability;
  rule.errors.codes = dto.errors.codes;
  rule.errors.retry_after_sec = dto.errors.retry_after_sec;
  rule.errors.moment = chaos::Moment(dto.errors.moment);
  rule.network.enabled = dto.network.enabled;
  rule.network.probability = dto.network.probability;
  for (const auto& kind : dto.network.kinds) rule.network.kinds.emplace_back(kind);
  rule.network.hang_sec = dto.network.hang_sec;
  rule.network.moment = chaos::Moment(dto.network.moment);
  rule.speed.enabled = dto.speed.enabled;
  rule.speed.probability = dto.speed.probability;
  rule.speed.preset = chaos::SpeedPreset(dto.speed.preset);
  rule.speed.down_kbps = dto.speed.down_kbps;
  rule.speed.up_kbps = dto.speed.up_kbps;
  rule.speed.latency_ms = dto.speed.latency_ms;
  return rule;
}

ChaosProfileDTO ToChaosProfileDTO(const chaos::Profile& profile) {
  ChaosProfileDTO dto{.id = profile.id, .name = profile.name, .rules = {}};
  for (const auto& rule : profile.rules) dto.rules.push_back(ToChaosRuleDTO(rule));
  return dto;
}

ChaosProfileSummaryDTO ToChaosProfileSummaryDTO(const chaos::Profile& profile) {
  std::int64_t acting = 0;
  for (const auto& rule : profile.rules) acting += rule.Acts() ? 1 : 0;
  return {.id = profile.id,
          .name = profile.name,
          .rule_count = static_cast<std::int64_t>(profile.rules.size()),
          .enabled_rule_count = acting};
}

ChaosLimitsDTO ChaosLimits() {
  ChaosLimitsDTO limits{.max_name_length = chaos::kMaxProfileName,
                        .min_probability = chaos::kMinProbability,
                        .max_probability = chaos::kMaxProbability,
                        .max_delay_ms = chaos::kMaxDelayMs,
                        .preset_codes = chaos::PresetErrorCodes(),
                        .min_custom_code = chaos::kMinErrorCode,
                        .max_custom_code = chaos::kMaxErrorCode,
                        .retry_after_codes = chaos::RetryAfterStatuses(),
                        .max_retry_after_sec = chaos::kMaxRetryAfterSec,
                        .network_kinds = {},
                        .min_hang_sec = chaos::kMinHangSec,
                        .max_hang_sec = chaos::kMaxHangSec,
                        .default_hang_sec = chaos::kDefaultHangSec,
                        .min_kbps = chaos::kMinKBps,
                        .max_kbps = chaos::kMaxKBps,
                        .max_latency_ms = chaos::kMaxLatencyMs,
                        .speed_presets = {}};
  for (const auto& kind : chaos::NetworkKinds()) limits.network_kinds.push_back(kind.String());
  for (const auto& row : chaos::Presets()) {
    limits.speed_presets.push_back({.id = row.preset.String(),
                                    .down_kbps = row.down_kbps,
                                    .up_kbps = row.up_kbps,
                                    .latency_ms = row.latency_ms});
  }
  return limits;
}

std::optional<ChaosProblemDTO> ChaosRuleProblem(const chaos::Rule& given) {
  const chaos::Rule rule = given.Normalize();
  const auto match = rule.match.Validate();
  if (auto p = Recognise(match, "method", {{&mocks::kMethodInvalid, "methodInvalid"}})) return p;
  if (auto p = Recognise(match, "path", {{&mocks::kPathInvalid, "pathInvalid"}})) return p;
  if (auto p = Recognise(rule.delay.Validate(), "delay.probability", {kProbability})) return p;
  if (auto p = Recognise(rule.delay.response.Validate(), "delay.response", kDelay)) return p;
  if (rule.delay.request) {
    if (auto p = Recognise(rule.delay.request->Validate(), "delay.request", kDelay)) return p;
  }
  const auto errors = rule.errors.Validate();
  if (auto p = Recognise(errors, "errors.probability", {kProbability})) return p;
  if (auto p =
          Recognise(errors, "errors.codes",
                    {{&chaos::kCodesEmpty, "codesEmpty"}, {&chaos::kCodeInvalid, "codeInvalid"}}))
    return p;
  if (auto p = Recognise(errors, "errors.retryAfter",
                         {{&chaos::kRetryAfterInvalid, "retryAfterInvalid"}}))
    return p;
  if (auto p = Recognise(errors, "errors.moment", {kMoment})) return p;
  const auto network = rule.network.Validate();
  if (auto p = Recognise(network, "network.probability", {kProbability})) return p;
  if (auto p = Recognise(network, "network.kinds",
                         {{&chaos::kNetworkKindsEmpty, "kindsEmpty"},
                          {&chaos::kNetworkKindInvalid, "kindInvalid"}}))
    return p;
  if (auto p = Recognise(network, "network.hangSec", {{&chaos::kHangInvalid, "hangInvalid"}}))
    return p;
  if (auto p = Recognise(network, "network.moment", {kMoment})) return p;
  return SpeedProblem(rule.speed);
}

}  // namespace dravo::api
