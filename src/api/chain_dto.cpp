#include "api/chain_dto.h"

#include <algorithm>
#include <set>
#include <utility>

#include "api/common_dto.h"
#include "app/hooks/chains.h"
#include "base/strings.h"
#include "domain/traffic/status.h"

namespace dravo::api {

AssertionDTO ToAssertionDTO(const uptime::Assertion& a) {
  return {.kind = a.kind, .target = a.target, .op = a.op, .value = a.value};
}

std::vector<AssertionDTO> ToAssertionDTOs(const std::vector<uptime::Assertion>& list) {
  std::vector<AssertionDTO> out;
  out.reserve(list.size());
  for (const auto& a : list) out.push_back(ToAssertionDTO(a));
  return out;
}

std::vector<uptime::Assertion> FromAssertionDTOs(const std::vector<AssertionDTO>& list) {
  std::vector<uptime::Assertion> out;
  out.reserve(list.size());
  for (const auto& a : list) {
    out.push_back({.kind = a.kind, .target = a.target, .op = a.op, .value = a.value});
  }
  return out;
}

namespace {

std::vector<ChainParamOverrideDTO> ToParamDTOs(const std::vector<chain::ParamOverride>& rows) {
  std::vector<ChainParamOverrideDTO> out;
  for (const auto& r : rows) out.push_back({.name = r.name, .op = r.op, .value = r.value});
  return out;
}

std::vector<chain::ParamOverride> FromParamDTOs(const std::vector<ChainParamOverrideDTO>& rows) {
  std::vector<chain::ParamOverride> out;
  for (const auto& r : rows) out.push_back({.name = r.name, .op = r.op, .value = r.value});
  return out;
}

std::string StatusText(int code) { return std::string(traffic::StandardReasonPhrase(code)); }

ChainValueDTO ToValueDTO(const chain::Value& v) {
  return {.variable = v.variable,
          .value = v.value,
          .secret = v.secret,
          .step = v.step,
          .source = v.source,
          .path = v.path,
          .environment = v.environment};
}

std::vector<ChainValueDTO> ToValueDTOs(const std::vector<chain::Value>& values) {
  std::vector<ChainValueDTO> out;
  out.reserve(values.size());
  for (const auto& v : values) out.push_back(ToValueDTO(v));
  return out;
}

ChainAuthCallDTO ToAuthCallDTO(const chain::AuthCall& c) {
  return {.request_id = c.request_id.String(),
          .name = c.name,
          .method = c.method,
          .url = c.url,
          .state = c.state,
          .status_code = c.status_code,
          .status_text = StatusText(c.status_code),
          .duration_ms = Milliseconds(c.duration),
          .size = c.size,
          .exchange_id = c.exchange_id,
          .message = c.message.String(),
          .cause = c.cause,
          .started_at = TimeText(c.started_at),
          .finished_at = TimeText(c.finished_at)};
}

ChainStepRunDTO ToStepRunDTO(const chain::StepRun& s) {
  return {.step_id = s.step_id,
          .request_id = s.request_id.String(),
          .name = s.name,
          .method = s.method,
          .url = s.url,
          .state = s.state,
          .attempts = s.attempts,
          .status_code = s.status_code,
          .status_text = StatusText(s.status_code),
          .duration_ms = Milliseconds(s.duration),
          .size = s.size,
          .exchange_id = s.exchange_id,
          .message = s.message.String(),
          .cause = s.cause,
          .reason = s.reason,
          .repeat_value = s.repeat_value,
          .override_part = s.override_part,
          .override_row = s.override_part.empty() ? -1 : s.override_row,
          .captured = ToValueDTOs(s.captured),
          .started_at = TimeText(s.started_at),
          .finished_at = TimeText(s.finished_at),
          .wait_until = TimeText(s.wait_until),
          .renewal = s.renewal};
}

// Trimmed keys of the enabled pairs, each once in order of first appearance.
template <class Same>
std::vector<std::string> EnabledKeys(const std::vector<apiclient::KeyValue>& pairs, Same same) {
  std::vector<std::string> keys;
  for (const auto& pair : apiclient::EnabledPairs(pairs)) {
    std::string key(base::TrimSpace(pair.key));
    if (std::none_of(keys.begin(), keys.end(), [&](const std::string& k) { return same(k, key); }))
      keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace

double Milliseconds(chain::Duration d) { return static_cast<double>(d.count()) / 1'000'000.0; }

ChainDTO ToChainDTO(const chain::Chain& c) {
  ChainDTO dto{.id = c.id, .name = c.name, .save_to = c.save_to, .auth = {}, .steps = {}};
  if (c.auth) {
    const chain::Auth& a = *c.auth;
    dto.auth = ChainAuthDTO{.sign_in = a.sign_in.String(),
                            .refresh = a.refresh.String(),
                            .token_path = a.token_path,
                            .token_variable = a.token_variable,
                            .refresh_path = a.refresh_path,
                            .refresh_variable = a.refresh_variable,
                            .expires_path = a.expires_path};
  }
  for (const chain::Step& s : c.steps) {
    ChainStepDTO step{.id = s.id,
                      .request_id = s.request.String(),
                      .pause_ms = s.pause_ms,
                      .until = {},
                      .repeat = {},
                      .override = {},
                      .expect = ToAssertionDTOs(s.expect)};
    if (s.until) step.until = ChainUntilDTO{s.until->interval_ms, s.until->limit_ms};
    if (s.repeat) {
      step.repeat = ChainRepeatDTO{.while_conditions = ToAssertionDTOs(s.repeat->while_conditions),
                                   .interval_ms = s.repeat->interval_ms,
                                   .limit_ms = s.repeat->limit_ms};
    }
    if (chain::Count(s.override) > 0) {
      ChainOverrideDTO o{.query = ToParamDTOs(s.override->query),
                         .headers = ToParamDTOs(s.override->headers),
                         .body = {}};
      for (const auto& r : s.override->body) {
        o.body.push_back({.path = r.path, .op = r.op, .value = r.value, .type = r.type});
      }
      step.override = std::move(o);
    }
    dto.steps.push_back(std::move(step));
  }
  return dto;
}

chain::Chain FromChainDTO(const ChainDTO& dto) {
  chain::Chain c;
  c.id = dto.id;
  c.name = dto.name;
  c.save_to = dto.save_to;
  if (dto.auth) {
    const ChainAuthDTO& a = *dto.auth;
    c.auth = chain::Auth{.sign_in = apiclient::RequestID(a.sign_in),
                         .refresh = apiclient::RequestID(a.refresh),
                         .token_path = a.token_path,
                         .token_variable = a.token_variable,
                         .refresh_path = a.refresh_path,
                         .refresh_variable = a.refresh_variable,
                         .expires_path = a.expires_path};
  }
  for (const ChainStepDTO& s : dto.steps) {
    chain::Step step;
    step.id = s.id;
    step.request = apiclient::RequestID(s.request_id);
    step.pause_ms = s.pause_ms;
    step.expect = FromAssertionDTOs(s.expect);
    if (s.until) step.until = chain::Until{s.until->interval_ms, s.until->limit_ms};
    if (s.repeat) {
      step.repeat = chain::Repeat{.while_conditions = FromAssertionDTOs(s.repeat->while_conditions),
                                  .interval_ms = s.repeat->interval_ms,
                                  .limit_ms = s.repeat->limit_ms};
    }
    if (s.override) {
      chain::Override o{.query = FromParamDTOs(s.override->query),
                        .headers = FromParamDTOs(s.override->headers),
                        .body = {}};
      for (const auto& r : s.override->body) {
        o.body.push_back({.path = r.path, .op = r.op, .value = r.value, .type = r.type});
      }
      step.override = std::move(o);
    }
    c.steps.push_back(std::move(step));
  }
  return c;
}

ChainStepRequestDTO ToChainStepRequestDTO(const app::ChainStep& step, std::string step_id) {
  ChainStepRequestDTO dto;
  dto.step_id = std::move(step_id);
  dto.request_id = step.request.id.String();
  dto.found = step.found;
  if (!step.found) return dto;
  const apiclient::Request request = apiclient::Normalize(step.request);
  dto.name = request.name;
  dto.method = request.method;
  dto.url = request.url;
  dto.folder = step.folder;
  dto.captures = ToRequestDTO(request).captures;
  dto.body_mode = request.body.mode;
  dto.query =
      EnabledKeys(request.query, [](const std::string& a, const std::string& b) { return a == b; });
  dto.headers = EnabledKeys(request.headers, [](const std::string& a, const std::string& b) {
    return base::AsciiLower(a) == base::AsciiLower(b);
  });
  return dto;
}

ChainViewDTO ToChainViewDTO(const chain::Chain& chain, std::string folder,
                            const std::vector<app::ChainStep>& steps,
                            const std::optional<app::ChainAuthRequests>& auth) {
  ChainViewDTO view{
      .chain = ToChainDTO(chain), .folder = std::move(folder), .requests = {}, .auth = {}};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    view.requests.push_back(
        ToChainStepRequestDTO(steps[i], i < chain.steps.size() ? chain.steps[i].id : ""));
  }
  if (auth) {
    ChainAuthRequestsDTO requests{.sign_in = ToChainStepRequestDTO(auth->sign_in, ""),
                                  .refresh = {}};
    if (auth->refresh) requests.refresh = ToChainStepRequestDTO(*auth->refresh, "");
    view.auth = std::move(requests);
  }
  return view;
}

ChainAuthTokenDTO ToChainAuthTokenDTO(const app::ChainAuthToken& token) {
  return {.present = token.present,
          .obtained_at = TimeText(token.obtained_at),
          .expires_at = TimeText(token.expires_at)};
}

ChainProblemDTO ToChainProblemDTO(const chain::Problem& p) {
  return {.code = p.code,
          .step = p.step,
          .condition = p.condition,
          .field = p.field,
          .part = p.part,
          .row = p.row,
          .message = p.message.String()};
}

ChainRunDTO ToChainRunDTO(const chain::Run& run) {
  ChainRunDTO dto{.id = run.id,
                  .chain_id = run.chain_id,
                  .chain_name = run.chain_name,
                  .number = run.number,
                  .environment = run.environment,
                  .state = run.state,
                  .started_at = TimeText(run.started_at),
                  .finished_at = TimeText(run.finished_at),
                  .duration_ms = base::IsZero(run.finished_at) ? 0 : Milliseconds(run.Duration()),
                  .failed_step = run.failed_step,
                  .message = run.message.String(),
                  .auth = {},
                  .steps = {},
                  .variables = ToValueDTOs(run.variables)};
  if (run.auth) {
    const chain::AuthRun& a = *run.auth;
    dto.auth = ChainAuthRunDTO{.state = a.state,
                               .refresh = ToAuthCallDTO(a.refresh),
                               .sign_in = ToAuthCallDTO(a.sign_in),
                               .expires_at = TimeText(a.expires_at),
                               .message = a.message.String(),
                               .attempts = a.Attempts(),
                               .duration_ms = Milliseconds(a.Duration())};
  }
  dto.steps.reserve(run.steps.size());
  for (const auto& step : run.steps) dto.steps.push_back(ToStepRunDTO(step));
  return dto;
}

std::vector<ChainRunDTO> ToChainRunDTOs(const std::vector<chain::Run>& runs) {
  std::vector<ChainRunDTO> out;
  out.reserve(runs.size());
  for (const auto& run : runs) out.push_back(ToChainRunDTO(run));
  return out;
}

ChainRunEventDTO ToChainRunEventDTO(const app::ChainRunUpdate& update) {
  return {.workspace_id = update.workspace_id,
          .kind = update.kind,
          .step = update.step,
          .run = ToChainRunDTO(update.run)};
}

}  // namespace dravo::api
