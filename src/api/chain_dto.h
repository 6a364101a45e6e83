#pragma once

// Chains, their resolved requests, sign-in tokens, problems and run records as the front end
// receives them. Times are RFC 3339 texts (empty when unset), durations fractional milliseconds,
// messages rendered in the interface language; every key is written, lists as arrays, absent
// objects as null.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/client_dto.h"
#include "base/json.h"
#include "domain/chain/chain.h"
#include "domain/chain/problem.h"
#include "domain/chain/run.h"
#include "domain/uptime/assertion.h"

namespace dravo::app {
struct ChainAuthToken;
struct ChainAuthRequests;
struct ChainRunUpdate;
struct ChainStep;
}  // namespace dravo::app

namespace dravo::api {

struct AssertionDTO {
  std::string kind{}, target{}, op{}, value{};
  static constexpr auto JsonFields() {
    return std::tuple{Member("kind", &AssertionDTO::kind), Member("target", &AssertionDTO::target),
                      Member("operator", &AssertionDTO::op), Member("value", &AssertionDTO::value)};
  }
};

AssertionDTO ToAssertionDTO(const uptime::Assertion& a);
std::vector<AssertionDTO> ToAssertionDTOs(const std::vector<uptime::Assertion>& list);
std::vector<uptime::Assertion> FromAssertionDTOs(const std::vector<AssertionDTO>& list);

struct ChainAuthDTO {
  std::string sign_in{}, refresh{}, token_path{}, token_variable{}, refresh_path{},
      refresh_variable{}, expires_path{};
  static constexpr auto JsonFields() {
    using D = ChainAuthDTO;
    return std::tuple{
        Member("signIn", &D::sign_in),           Member("refresh", &D::refresh),
        Member("tokenPath", &D::token_path),     Member("tokenVariable", &D::token_variable),
        Member("refreshPath", &D::refresh_path), Member("refreshVariable", &D::refresh_variable),
        Member("expiresPath", &D::expires_path)};
  }
};

struct ChainUntilDTO {
  std::int64_t interval_ms = 0, limit_ms = 0;
  static constexpr auto JsonFields() {
    return std::tuple{Member("intervalMs", &ChainUntilDTO::interval_ms),
                      Member("limitMs", &ChainUntilDTO::limit_ms)};
  }
};

struct ChainRepeatDTO {
  std::vector<AssertionDTO> while_conditions{};
  std::int64_t interval_ms = 0, limit_ms = 0;
  static constexpr auto JsonFields() {
    return std::tuple{Member("while", &ChainRepeatDTO::while_conditions),
                      Member("intervalMs", &ChainRepeatDTO::interval_ms),
                      Member("limitMs", &ChainRepeatDTO::limit_ms)};
  }
};

struct ChainParamOverrideDTO {
  std::string name{}, op{}, value{};
  static constexpr auto JsonFields() {
    return std::tuple{Member("name", &ChainParamOverrideDTO::name),
                      Member("op", &ChainParamOverrideDTO::op),
                      Member("value", &ChainParamOverrideDTO::value)};
  }
};

struct ChainBodyOverrideDTO {
  std::string path{}, op{}, value{}, type{};
  static constexpr auto JsonFields() {
    using D = ChainBodyOverrideDTO;
    return std::tuple{Member("path", &D::path), Member("op", &D::op), Member("value", &D::value),
                      Member("type", &D::type)};
  }
};

struct ChainOverrideDTO {
  std::vector<ChainParamOverrideDTO> query{}, headers{};
  std::vector<ChainBodyOverrideDTO> body{};
  static constexpr auto JsonFields() {
    return std::tuple{Member("query", &ChainOverrideDTO::query),
                      Member("headers", &ChainOverrideDTO::headers),
                      Member("body", &ChainOverrideDTO::body)};
  }
};

struct ChainStepDTO {
  std::string id{}, request_id{};
  std::int64_t pause_ms = 0;
  std::optional<ChainUntilDTO> until{};
  std::optional<ChainRepeatDTO> repeat{};
  std::optional<ChainOverrideDTO> override{};
  std::vector<AssertionDTO> expect{};
  static constexpr auto JsonFields() {
    using D = ChainStepDTO;
    return std::tuple{Member("id", &D::id),
                      Member("requestId", &D::request_id),
                      Member("pauseMs", &D::pause_ms),
                      Member("until", &D::until),
                      Member("repeat", &D::repeat),
                      Member("override", &D::override),
                      Member("expect", &D::expect)};
  }
};

struct ChainDTO {
  std::string id{}, name{}, save_to{};
  std::optional<ChainAuthDTO> auth{};
  std::vector<ChainStepDTO> steps{};
  static constexpr auto JsonFields() {
    return std::tuple{Member("id", &ChainDTO::id), Member("name", &ChainDTO::name),
                      Member("saveTo", &ChainDTO::save_to), Member("auth", &ChainDTO::auth),
                      Member("steps", &ChainDTO::steps)};
  }
};

struct ChainStepRequestDTO {
  std::string step_id{}, request_id{};
  bool found = false;
  std::string name{}, method{}, url{}, folder{};
  std::vector<CaptureDTO> captures{};
  std::string body_mode{};
  std::vector<std::string> query{}, headers{};
  static constexpr auto JsonFields() {
    using D = ChainStepRequestDTO;
    return std::tuple{Member("stepId", &D::step_id),     Member("requestId", &D::request_id),
                      Member("found", &D::found),        Member("name", &D::name),
                      Member("method", &D::method),      Member("url", &D::url),
                      Member("folder", &D::folder),      Member("captures", &D::captures),
                      Member("bodyMode", &D::body_mode), Member("query", &D::query),
                      Member("headers", &D::headers)};
  }
};

struct ChainAuthRequestsDTO {
  ChainStepRequestDTO sign_in{};
  std::optional<ChainStepRequestDTO> refresh{};
  static constexpr auto JsonFields() {
    return std::tuple{Member("signIn", &ChainAuthRequestsDTO::sign_in),
                      Member("refresh", &ChainAuthRequestsDTO::refresh)};
  }
};

struct ChainViewDTO {
  ChainDTO chain{};
  std::string folder{};
  std::vector<ChainStepRequestDTO> requests{};
  std::optional<ChainAuthRequestsDTO> auth{};
  static constexpr auto JsonFields() {
    return std::tuple{
        Member("chain", &ChainViewDTO::chain), Member("folder", &ChainViewDTO::folder),
        Member("requests", &ChainViewDTO::requests), Member("auth", &ChainViewDTO::auth)};
  }
};

struct ChainAuthTokenDTO {
  bool present = false;
  std::string obtained_at{}, expires_at{};
  static constexpr auto JsonFields() {
    return std::tuple{Member("present", &ChainAuthTokenDTO::present),
                      Member("obtainedAt", &ChainAuthTokenDTO::obtained_at),
                      Member("expiresAt", &ChainAuthTokenDTO::expires_at)};
  }
};

struct ChainProblemDTO {
  std::string code{};
  int step = -1, condition = -1;
  std::string field{}, part{};
  int row = -1;
  std::string message{};
  static constexpr auto JsonFields() {
    using D = ChainProblemDTO;
    return std::tuple{Member("code", &D::code),           Member("step", &D::step),
                      Member("condition", &D::condition), Member("field", &D::field),
                      Member("part", &D::part),           Member("row", &D::row),
                      Member("message", &D::message)};
  }
};

struct ChainSaveDTO {
  std::optional<ChainDTO> chain{};
  std::optional<ChainProblemDTO> problem{};
  static constexpr auto JsonFields() {
    return std::tuple{Member("chain", &ChainSaveDTO::chain),
                      Member("problem", &ChainSaveDTO::problem)};
  }
};

struct ChainValueDTO {
  std::string variable{}, value{};
  bool secret = false;
  int step = -1;
  std::string source{}, path{}, environment{};
  static constexpr auto JsonFields() {
    using D = ChainValueDTO;
    return std::tuple{Member("variable", &D::variable),      Member("value", &D::value),
                      Member("secret", &D::secret),          Member("step", &D::step),
                      Member("source", &D::source),          Member("path", &D::path),
                      Member("environment", &D::environment)};
  }
};

struct ChainAuthCallDTO {
  std::string request_id{}, name{}, method{}, url{}, state{};
  int status_code = 0;
  std::string status_text{};
  double duration_ms = 0;
  std::int64_t size = 0;
  std::string exchange_id{}, message{}, cause{}, started_at{}, finished_at{};
  static constexpr auto JsonFields() {
    using D = ChainAuthCallDTO;
    return std::tuple{Member("requestId", &D::request_id),
                      Member("name", &D::name),
                      Member("method", &D::method),
                      Member("url", &D::url),
                      Member("state", &D::state),
                      Member("statusCode", &D::status_code),
                      Member("statusText", &D::status_text),
                      Member("durationMs", &D::duration_ms),
                      Member("size", &D::size),
                      Member("exchangeId", &D::exchange_id),
                      Member("message", &D::message),
                      Member("cause", &D::cause),
                      Member("startedAt", &D::started_at),
                      Member("finishedAt", &D::finished_at)};
  }
};

struct ChainAuthRunDTO {
  std::string state{};
  ChainAuthCallDTO refresh{}, sign_in{};
  std::string expires_at{}, message{};
  int attempts = 0;
  double duration_ms = 0;
  static constexpr auto JsonFields() {
    using D = ChainAuthRunDTO;
    return std::tuple{Member("state", &D::state),           Member("refresh", &D::refresh),
                      Member("signIn", &D::sign_in),        Member("expiresAt", &D::expires_at),
                      Member("message", &D::message),       Member("attempts", &D::attempts),
                      Member("durationMs", &D::duration_ms)};
  }
};

struct ChainStepRunDTO {
  std::string step_id{}, request_id{}, name{}, method{}, url{}, state{};
  int attempts = 0, status_code = 0;
  std::string status_text{};
  double duration_ms = 0;
  std::int64_t size = 0;
  std::string exchange_id{}, message{}, cause{}, reason{}, repeat_value{}, override_part{};
  int override_row = -1;
  std::vector<ChainValueDTO> captured{};
  std::string started_at{}, finished_at{}, wait_until{}, renewal{};
  static constexpr auto JsonFields() {
    using D = ChainStepRunDTO;
    return std::tuple{Member("stepId", &D::step_id),
                      Member("requestId", &D::request_id),
                      Member("name", &D::name),
                      Member("method", &D::method),
                      Member("url", &D::url),
                      Member("state", &D::state),
                      Member("attempts", &D::attempts),
                      Member("statusCode", &D::status_code),
                      Member("statusText", &D::status_text),
                      Member("durationMs", &D::duration_ms),
                      Member("size", &D::size),
                      Member("exchangeId", &D::exchange_id),
                      Member("message", &D::message),
                      Member("cause", &D::cause),
                      Member("reason", &D::reason),
                      Member("repeatValue", &D::repeat_value),
                      Member("overridePart", &D::override_part),
                      Member("overrideRow", &D::override_row),
                      Member("captured", &D::captured),
                      Member("startedAt", &D::started_at),
                      Member("finishedAt", &D::finished_at),
                      Member("waitUntil", &D::wait_until),
                      Member("renewal", &D::renewal)};
  }
};

struct ChainRunDTO {
  std::string id{}, chain_id{}, chain_name{};
  std::int64_t number = 0;
  std::string environment{}, state{}, started_at{}, finished_at{};
  double duration_ms = 0;
  int failed_step = -1;
  std::string message{};
  std::optional<ChainAuthRunDTO> auth{};
  std::vector<ChainStepRunDTO> steps{};
  std::vector<ChainValueDTO> variables{};
  static constexpr auto JsonFields() {
    using D = ChainRunDTO;
    return std::tuple{Member("id", &D::id),
                      Member("chainId", &D::chain_id),
                      Member("chainName", &D::chain_name),
                      Member("number", &D::number),
                      Member("environment", &D::environment),
                      Member("state", &D::state),
                      Member("startedAt", &D::started_at),
                      Member("finishedAt", &D::finished_at),
                      Member("durationMs", &D::duration_ms),
                      Member("failedStep", &D::failed_step),
                      Member("message", &D::message),
                      Member("auth", &D::auth),
                      Member("steps", &D::steps),
                      Member("variables", &D::variables)};
  }
};

struct ChainRunResultDTO {
  std::optional<ChainRunDTO> run{};
  std::optional<ChainProblemDTO> problem{};
  static constexpr auto JsonFields() {
    return std::tuple{Member("run", &ChainRunResultDTO::run),
                      Member("problem", &ChainRunResultDTO::problem)};
  }
};

struct ChainRunEventDTO {
  std::string workspace_id{}, kind{};
  int step = -1;
  ChainRunDTO run{};
  static constexpr auto JsonFields() {
    return std::tuple{Member("workspaceId", &ChainRunEventDTO::workspace_id),
                      Member("kind", &ChainRunEventDTO::kind),
                      Member("step", &ChainRunEventDTO::step),
                      Member("run", &ChainRunEventDTO::run)};
  }
};

double Milliseconds(chain::Duration d);

ChainDTO ToChainDTO(const chain::Chain& chain);
chain::Chain FromChainDTO(const ChainDTO& dto);
ChainStepRequestDTO ToChainStepRequestDTO(const app::ChainStep& step, std::string step_id);
ChainViewDTO ToChainViewDTO(const chain::Chain& chain, std::string folder,
                            const std::vector<app::ChainStep>& steps,
                            const std::optional<app::ChainAuthRequests>& auth);
ChainAuthTokenDTO ToChainAuthTokenDTO(const app::ChainAuthToken& token);
ChainProblemDTO ToChainProblemDTO(const chain::Problem& problem);
ChainRunDTO ToChainRunDTO(const chain::Run& run);
std::vector<ChainRunDTO> ToChainRunDTOs(const std::vector<chain::Run>& runs);
ChainRunEventDTO ToChainRunEventDTO(const app::ChainRunUpdate& update);

}  // namespace dravo::api
