#pragma once

// Contracts, their change events and the model of a recorded response towards the front end.
// Every key is always written and every list is an array, empty when there is nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/contracts/contract_cases.h"
#include "app/hooks/contracts.h"
#include "base/json.h"
#include "domain/contract/repository.h"

namespace dravo::api {

using Names = std::vector<std::string>;

Names TypeNames(contract::Types types);

struct ContractKeyDTO {
  std::string host{};
  std::string method{};
  std::string path_template{};
  std::int64_t status = 0;
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ContractKeyDTO;
    return std::tuple{Member("host", &D::host), Member("method", &D::method),
                      Member("template", &D::path_template), Member("status", &D::status)};
  }
  contract::Key Key() const;
};

struct ContractNodeDTO {
  std::string host{};
  std::string template_path{};
  std::string method{};
  bool exact = false;
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ContractNodeDTO;
    return std::tuple{Member("host", &D::host), Member("template", &D::template_path),
                      Member("method", &D::method), Member("exact", &D::exact)};
  }
  contract::Node Node() const;
};

struct ContractSummaryDTO {
  std::int64_t id = 0;
  std::string host{};
  std::string method{};
  std::string path_template{};
  std::int64_t status = 0;
  std::int64_t responses = 0;
  bool formed = false;
  std::string formed_at{};
  std::int64_t forming_responses = contract::kFormingResponses;
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ContractSummaryDTO;
    return std::tuple{Member("id", &D::id),
                      Member("host", &D::host),
                      Member("method", &D::method),
                      Member("template", &D::path_template),
                      Member("status", &D::status),
                      Member("responses", &D::responses),
                      Member("formed", &D::formed),
                      Member("formedAt", &D::formed_at),
                      Member("formingResponses", &D::forming_responses)};
  }
};

struct ContractSightingDTO {
  std::string exchange{};
  std::string at{};
  std::string server{};
  bool exists = false;
  std::int64_t sequence = 0;
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ContractSightingDTO;
    return std::tuple{Member("exchange", &D::exchange), Member("at", &D::at),
                      Member("server", &D::server), Member("exists", &D::exists),
                      Member("sequence", &D::sequence)};
  }
};

struct ContractChangeDTO {
  std::int64_t id = 0;
  std::int64_t event_id = 0;
  std::string path{};
  std::string kind{};
  Names was{};
  Names now{};
  std::string was_example{};
  std::string now_example{};
  std::int64_t seen = 0;
  ContractSightingDTO first_after{};
  ContractSightingDTO last_before{};
  std::string accepted_at{};
  std::string undo{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ContractChangeDTO;
    return std::tuple{Member("id", &D::id),
                      Member("eventId", &D::event_id),
                      Member("path", &D::path),
                      Member("kind", &D::kind),
                      Member("was", &D::was),
                      Member("now", &D::now),
                      Member("wasExample", &D::was_example),
                      Member("nowExample", &D::now_example),
                      Member("seen", &D::seen),
                      Member("firstAfter", &D::first_after),
                      Member("lastBefore", &D::last_before),
                      Member("acceptedAt", &D::accepted_at),
                      Member("undo", &D::undo)};
  }
};

struct ContractGroupDTO {
  std::string kind{};
  Names was{};
  Names now{};
  std::int64_t open = 0;
  std::vector<ContractChangeDTO> changes{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ContractGroupDTO;
    return std::tuple{Member("kind", &D::kind), Member("was", &D::was), Member("now", &D::now),
                      Member("open", &D::open), Member("changes", &D::changes)};
  }
};

struct ContractEventDTO {
  std::int64_t id = 0;
  std::int64_t contract_id = 0;
  std::string server{};
  std::string started_at{};
  std::string last_seen_at{};
  std::int64_t responses = 0;
  ContractSightingDTO first_after{};
  ContractSightingDTO last_before{};
  std::string accepted_at{};
  std::int64_t total = 0;
  std::int64_t open = 0;
  std::string undo{};
  std::vector<ContractGroupDTO> groups{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ContractEventDTO;
    return std::tuple{Member("id", &D::id),
                      Member("contractId", &D::contract_id),
                      Member("server", &D::server),
                      Member("startedAt", &D::started_at),
                      Member("lastSeenAt", &D::last_seen_at),
                      Member("responses", &D::responses),
                      Member("firstAfter", &D::first_after),
                      Member("lastBefore", &D::last_before),
                      Member("acceptedAt", &D::accepted_at),
                      Member("total", &D::total),
                      Member("open", &D::open),
                      Member("undo", &D::undo),
                      Member("groups", &D::groups)};
  }
};

// The change history of one contract.
struct ContractDriftDTO {
  ContractSummaryDTO contract{};
  std::int64_t open = 0;
  std::vector<ContractEventDTO> open_events{};
  std::vector<ContractEventDTO> accepted{};
  Names changed_servers{};
  std::string steady_server{};
  std::string last_accepted_at{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ContractDriftDTO;
    return std::tuple{Member("contract", &D::contract),
                      Member("open", &D::open),
                      Member("openEvents", &D::open_events),
                      Member("accepted", &D::accepted),
                      Member("changedServers", &D::changed_servers),
                      Member("steadyServer", &D::steady_server),
                      Member("lastAcceptedAt", &D::last_accepted_at)};
  }
};

struct ContractFieldDTO {
  std::string path{};
  std::string name{};
  std::int64_t depth = 0;
  Names types{};
  bool required = false;
  std::int64_t seen = 0;
  std::string example{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ContractFieldDTO;
    return std::tuple{Member("path", &D::path),         Member("name", &D::name),
                      Member("depth", &D::depth),       Member("types", &D::types),
                      Member("required", &D::required), Member("seen", &D::seen),
                      Member("example", &D::example)};
  }
};

struct ContractDTO {
  ContractSummaryDTO contract{};
  ContractSightingDTO last_match{};
  bool partial = false;
  std::vector<ContractFieldDTO> fields{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ContractDTO;
    return std::tuple{Member("contract", &D::contract), Member("lastMatch", &D::last_match),
                      Member("partial", &D::partial), Member("fields", &D::fields)};
  }
};

struct ModelPartialDTO {
  bool body = false;
  bool depth = false;
  bool paths = false;
  std::int64_t limit_bytes = contract::kReadLimit;
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ModelPartialDTO;
    return std::tuple{Member("body", &D::body), Member("depth", &D::depth),
                      Member("paths", &D::paths), Member("limitBytes", &D::limit_bytes)};
  }
};

struct ModelFieldDTO {
  std::string path{};
  std::string name{};
  std::int64_t depth = 0;
  Names types{};
  std::int64_t count = 0;
  std::int64_t of = 0;
  std::int64_t members = 0;
  std::int64_t items = 0;
  std::string example{};
  bool optional = false;
  std::int64_t seen = 0;
  bool present = false;
  std::optional<ContractChangeDTO> change{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ModelFieldDTO;
    return std::tuple{Member("path", &D::path),       Member("name", &D::name),
                      Member("depth", &D::depth),     Member("types", &D::types),
                      Member("count", &D::count),     Member("of", &D::of),
                      Member("members", &D::members), Member("items", &D::items),
                      Member("example", &D::example), Member("optional", &D::optional),
                      Member("seen", &D::seen),       Member("present", &D::present),
                      Member("change", &D::change)};
  }
};

struct ResponseModelDTO {
  std::string exchange_id{};
  Names root_types{};
  ModelPartialDTO partial{};
  std::optional<ContractSummaryDTO> contract{};
  bool analyzed = false;
  std::optional<ContractEventDTO> event{};
  std::int64_t changes = 0;
  std::int64_t open = 0;
  std::vector<ContractGroupDTO> groups{};
  std::vector<ModelFieldDTO> fields{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ResponseModelDTO;
    return std::tuple{Member("exchangeId", &D::exchange_id), Member("rootTypes", &D::root_types),
                      Member("partial", &D::partial),        Member("contract", &D::contract),
                      Member("analyzed", &D::analyzed),      Member("event", &D::event),
                      Member("changes", &D::changes),        Member("open", &D::open),
                      Member("groups", &D::groups),          Member("fields", &D::fields)};
  }
};

struct ContractCheckFirstDTO {
  std::string exchange_id{};
  std::string host{};
  std::string method{};
  std::string template_path{};
  int status = 0;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("exchangeId", &ContractCheckFirstDTO::exchange_id),
                      Member("host", &ContractCheckFirstDTO::host),
                      Member("method", &ContractCheckFirstDTO::method),
                      Member("template", &ContractCheckFirstDTO::template_path),
                      Member("status", &ContractCheckFirstDTO::status)};
  }
};

struct ContractCheckDTO {
  std::string workspace_id{};
  std::string state{};
  ContractNodeDTO scope{};
  std::int64_t done = 0;
  std::int64_t total = 0;
  int endpoints = 0;
  std::optional<ContractCheckFirstDTO> first{};  // null without a finding
  std::string failure{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("workspaceId", &ContractCheckDTO::workspace_id),
                      Member("state", &ContractCheckDTO::state),
                      Member("scope", &ContractCheckDTO::scope),
                      Member("done", &ContractCheckDTO::done),
                      Member("total", &ContractCheckDTO::total),
                      Member("endpoints", &ContractCheckDTO::endpoints),
                      Member("first", &ContractCheckDTO::first),
                      Member("failure", &ContractCheckDTO::failure)};
  }
};

// What CheckHistory gives: whether this call started a check, and the check now known.
struct ContractCheckStartDTO {
  bool started = false;
  ContractCheckDTO check{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("started", &ContractCheckStartDTO::started),
                      Member("check", &ContractCheckStartDTO::check)};
  }
};

ContractSummaryDTO ToContractSummaryDTO(const contract::Contract& contract);
ContractCheckDTO ToContractCheckDTO(const std::string& workspace, const app::ContractCheck& check);
// One sighting with its sequence number when the exchange is still recorded.
ContractSightingDTO Sighting(const std::string& exchange, base::Time at, const std::string& server,
                             const app::SequenceMap& sequences);
ContractDriftDTO ToContractDriftDTO(const app::ContractEvidence& evidence);
// A model row without its change.
ModelFieldDTO ToModelFieldDTO(const contract::ModelField& f);
// The types of the shape's root field; none without one.
Names RootTypes(const contract::Shape& shape);
ContractDTO ToContractDTO(const contract::Contract& contract, const app::SequenceMap& sequences);
ResponseModelDTO ToResponseModelDTO(const app::ResponseModel& model);

}  // namespace dravo::api
