#pragma once

// The model of one JSON body that is not a recorded response's own model towards the front end:
// typed text, a recorded request or response side, or a mock's body file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/contract_model_dto.h"
#include "app/contracts/body_models.h"
#include "base/json.h"

namespace dravo::app {
class Session;
}  // namespace dravo::app

namespace dravo::api {

struct BodyProblemDTO {
  std::string code{};
  std::int64_t line = 0;
  std::int64_t column = 0;
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = BodyProblemDTO;
    return std::tuple{Member("code", &D::code), Member("line", &D::line),
                      Member("column", &D::column)};
  }
};

struct BodyModelDTO {
  Names root_types{};
  ModelPartialDTO partial{};
  std::optional<BodyProblemDTO> problem{};
  std::optional<ContractSummaryDTO> contract{};
  std::optional<ContractNodeDTO> node{};
  std::int64_t changes = 0;
  std::vector<ContractGroupDTO> groups{};
  std::vector<ModelFieldDTO> fields{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = BodyModelDTO;
    return std::tuple{Member("rootTypes", &D::root_types),
                      Member("partial", &D::partial),
                      Member("problem", &D::problem),
                      Member("contract", &D::contract),
                      Member("node", &D::node),
                      Member("changes", &D::changes),
                      Member("groups", &D::groups),
                      Member("fields", &D::fields)};
  }
};

// What the front end knows of a body's endpoint.
struct ModelRefDTO {
  std::string host{};
  std::string method{};
  std::string path{};
  std::int64_t status = 0;
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ModelRefDTO;
    return std::tuple{Member("host", &D::host), Member("method", &D::method),
                      Member("path", &D::path), Member("status", &D::status)};
  }
  app::ModelRef Ref() const;
};

// A deviation found by checking a body: it belongs to no stored event.
ContractChangeDTO CheckedChange(const contract::Drift& drift);
BodyModelDTO ToBodyModelDTO(const app::BodyModel& model);

// The body models of the session's workspace, checked against its contracts.
app::BodyModels BodyModelsOf(const app::Session& session);

}  // namespace dravo::api
