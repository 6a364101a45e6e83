#pragma once

// A chain made from recorded exchanges as the front end sees it: the selection and the user's
// choices it sends, the plan it shows and what was written.

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/chain_dto.h"

namespace dravo::app {
struct TrafficChainCreate;
struct TrafficChainCreated;
struct TrafficChainPlan;
struct TrafficChainRequest;
}  // namespace dravo::app
namespace dravo::recorded {
struct Problem;
}  // namespace dravo::recorded

namespace dravo::api {

struct ChainTrafficRequestDTO {
  std::vector<std::string> exchange_ids{};
  std::map<std::string, bool> include{};
  std::string environment_id{};
  static constexpr auto JsonFields() {
    using D = ChainTrafficRequestDTO;
    return std::tuple{Member("exchangeIds", &D::exchange_ids), Member("include", &D::include),
                      Member("environmentId", &D::environment_id)};
  }
};

struct ChainTrafficCreateDTO {
  std::vector<std::string> exchange_ids{};
  std::map<std::string, bool> include{};
  std::string environment_id{};
  std::string name{};
  std::map<std::string, std::string> names{};
  std::string folder{};
  std::vector<std::string> off{};
  std::map<std::string, std::string> addresses{};
  bool auth = false;
  static constexpr auto JsonFields() {
    using D = ChainTrafficCreateDTO;
    return std::tuple{Member("exchangeIds", &D::exchange_ids),
                      Member("include", &D::include),
                      Member("environmentId", &D::environment_id),
                      Member("name", &D::name),
                      Member("names", &D::names),
                      Member("folder", &D::folder),
                      Member("off", &D::off),
                      Member("addresses", &D::addresses),
                      Member("auth", &D::auth)};
  }
};

struct ChainTrafficReuseDTO {
  std::string request_id{}, folder{}, label{};
  static constexpr auto JsonFields() {
    using D = ChainTrafficReuseDTO;
    return std::tuple{Member("requestId", &D::request_id), Member("folder", &D::folder),
                      Member("label", &D::label)};
  }
};

struct ChainTrafficRowDTO {
  std::string exchange_id{}, method{}, url{}, name{};
  int status = 0;
  std::string service{};
  bool included = false;
  int step = 0;
  std::optional<ChainTrafficReuseDTO> reuse{};
  static constexpr auto JsonFields() {
    using D = ChainTrafficRowDTO;
    return std::tuple{Member("exchangeId", &D::exchange_id),
                      Member("method", &D::method),
                      Member("url", &D::url),
                      Member("name", &D::name),
                      Member("status", &D::status),
                      Member("service", &D::service),
                      Member("included", &D::included),
                      Member("step", &D::step),
                      Member("reuse", &D::reuse)};
  }
};

struct ChainTrafficUseDTO {
  std::string id{};
  int step = 0;
  std::string place{}, name{}, template_text{}, was{};
  static constexpr auto JsonFields() {
    using D = ChainTrafficUseDTO;
    return std::tuple{Member("id", &D::id),
                      Member("step", &D::step),
                      Member("place", &D::place),
                      Member("name", &D::name),
                      Member("template", &D::template_text),
                      Member("was", &D::was)};
  }
};

struct ChainTrafficLinkDTO {
  std::string id{};
  int step = 0;
  std::string from{}, path{}, variable{};
  bool secret = false;
  std::string value{};
  std::vector<ChainTrafficUseDTO> uses{};
  static constexpr auto JsonFields() {
    using D = ChainTrafficLinkDTO;
    return std::tuple{
        Member("id", &D::id),       Member("step", &D::step),         Member("from", &D::from),
        Member("path", &D::path),   Member("variable", &D::variable), Member("secret", &D::secret),
        Member("value", &D::value), Member("uses", &D::uses)};
  }
};

struct ChainTrafficRejectedDTO {
  int step = 0;
  std::string place{}, name{}, value{}, reason{};
  int source = 0;
  std::optional<std::vector<std::string>> paths{};
  std::string variable{};
  static constexpr auto JsonFields() {
    using D = ChainTrafficRejectedDTO;
    return std::tuple{Member("step", &D::step),     Member("place", &D::place),
                      Member("name", &D::name),     Member("value", &D::value),
                      Member("reason", &D::reason), Member("source", &D::source),
                      Member("paths", &D::paths),   Member("variable", &D::variable)};
  }
};

struct ChainTrafficAddressDTO {
  std::string origin{}, variable{};
  static constexpr auto JsonFields() {
    return std::tuple{Member("origin", &ChainTrafficAddressDTO::origin),
                      Member("variable", &ChainTrafficAddressDTO::variable)};
  }
};

struct ChainTrafficSecretDTO {
  int step = 0;
  std::string place{}, name{}, variable{};
  bool known = false;
  static constexpr auto JsonFields() {
    using D = ChainTrafficSecretDTO;
    return std::tuple{Member("step", &D::step), Member("place", &D::place),
                      Member("name", &D::name), Member("variable", &D::variable),
                      Member("known", &D::known)};
  }
};

struct ChainTrafficAuthDTO {
  int sign_in = 0, refresh = 0;
  std::string token_path{}, token_variable{}, refresh_path{}, refresh_variable{}, expires_path{};
  static constexpr auto JsonFields() {
    using D = ChainTrafficAuthDTO;
    return std::tuple{
        Member("signIn", &D::sign_in),           Member("refresh", &D::refresh),
        Member("tokenPath", &D::token_path),     Member("tokenVariable", &D::token_variable),
        Member("refreshPath", &D::refresh_path), Member("refreshVariable", &D::refresh_variable),
        Member("expiresPath", &D::expires_path)};
  }
};

struct ChainTrafficPlanDTO {
  int exchanges = 0, steps = 0;
  std::vector<ChainTrafficRowDTO> rows{};
  std::vector<ChainTrafficLinkDTO> links{};
  std::vector<ChainTrafficRejectedDTO> rejected{};
  std::vector<ChainTrafficAddressDTO> addresses{};
  std::vector<ChainTrafficSecretDTO> secrets{};
  std::optional<ChainTrafficAuthDTO> auth{};
  std::string name{}, folder{}, environment{};
  std::optional<ChainProblemDTO> problem{};
  static constexpr auto JsonFields() {
    using D = ChainTrafficPlanDTO;
    return std::tuple{Member("exchanges", &D::exchanges),
                      Member("steps", &D::steps),
                      Member("rows", &D::rows),
                      Member("links", &D::links),
                      Member("rejected", &D::rejected),
                      Member("addresses", &D::addresses),
                      Member("secrets", &D::secrets),
                      Member("auth", &D::auth),
                      Member("name", &D::name),
                      Member("folder", &D::folder),
                      Member("environment", &D::environment),
                      Member("problem", &D::problem)};
  }
};

struct ChainTrafficResultDTO {
  std::optional<ChainDTO> chain{};
  std::string folder{};
  int exchanges = 0, steps = 0, links = 0, left_out = 0, created = 0, reused = 0, updated = 0;
  std::string environment{};
  std::vector<std::string> variables{};
  int kept = 0;
  std::optional<ChainProblemDTO> problem{};
  static constexpr auto JsonFields() {
    using D = ChainTrafficResultDTO;
    return std::tuple{Member("chain", &D::chain),         Member("folder", &D::folder),
                      Member("exchanges", &D::exchanges), Member("steps", &D::steps),
                      Member("links", &D::links),         Member("leftOut", &D::left_out),
                      Member("created", &D::created),     Member("reused", &D::reused),
                      Member("updated", &D::updated),     Member("environment", &D::environment),
                      Member("variables", &D::variables), Member("kept", &D::kept),
                      Member("problem", &D::problem)};
  }
};

app::TrafficChainRequest FromChainTrafficRequestDTO(const ChainTrafficRequestDTO& dto);
app::TrafficChainCreate FromChainTrafficCreateDTO(const ChainTrafficCreateDTO& dto);
ChainTrafficPlanDTO ToChainTrafficPlanDTO(const app::TrafficChainPlan& plan);
ChainTrafficResultDTO ToChainTrafficResultDTO(const app::TrafficChainCreated& created);
// Code and message in the interface language; no step, field or row.
ChainProblemDTO ToChainProblemDTO(const recorded::Problem& problem);

}  // namespace dravo::api
