#pragma once

// Live contract analysis towards the front end: the payload of "traffic:contract-changed".

#include <cstdint>
#include <string>
#include <vector>

#include "api/traffic_list_dto.h"
#include "app/hooks/contracts.h"
#include "base/json.h"

namespace dravo::api {

struct EmbeddedJSONDTO {
  std::string id{};
  std::vector<std::string> paths{};
  int total = 0;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("id", &EmbeddedJSONDTO::id), Member("paths", &EmbeddedJSONDTO::paths),
                      Member("total", &EmbeddedJSONDTO::total)};
  }
};

// The drift mark of one exchange, with its first three paths.
struct ExchangeDriftDTO {
  std::string id{};
  std::int64_t event_id = 0;
  std::int64_t drift = 0;
  std::vector<DriftPathDTO> paths{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{
        Member("id", &ExchangeDriftDTO::id), Member("eventId", &ExchangeDriftDTO::event_id),
        Member("drift", &ExchangeDriftDTO::drift), Member("paths", &ExchangeDriftDTO::paths)};
  }
};

// One contract in the live traffic view: its open events and their open changes.
struct ContractProgressDTO {
  std::int64_t id = 0;
  std::string host{};
  std::string method{};
  std::string path_template{};
  std::int64_t status = 0;
  std::int64_t responses = 0;
  bool formed = false;
  std::int64_t events = 0;
  std::int64_t changes = 0;
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ContractProgressDTO;
    return std::tuple{Member("id", &D::id),          Member("host", &D::host),
                      Member("method", &D::method),  Member("template", &D::path_template),
                      Member("status", &D::status),  Member("responses", &D::responses),
                      Member("formed", &D::formed),  Member("events", &D::events),
                      Member("changes", &D::changes)};
  }
};

// Every list is present, also when empty.
struct ContractChangedDTO {
  std::string workspace_id{};
  std::vector<ExchangeDriftDTO> exchanges{};
  std::vector<ContractProgressDTO> contracts{};
  std::vector<EmbeddedJSONDTO> embedded_json{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("workspaceId", &ContractChangedDTO::workspace_id),
                      Member("exchanges", &ContractChangedDTO::exchanges),
                      Member("contracts", &ContractChangedDTO::contracts),
                      Member("embeddedJson", &ContractChangedDTO::embedded_json)};
  }
};

ExchangeDriftDTO ToExchangeDriftDTO(const contract::ExchangeMark& mark);
ContractProgressDTO ToContractProgressDTO(const contract::Contract& contract);

ContractChangedDTO ToContractChangedDTO(const std::string& workspace,
                                        const app::ContractChange& change);

}  // namespace dravo::api
