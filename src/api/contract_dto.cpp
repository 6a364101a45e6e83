#include "api/contract_dto.h"

#include <algorithm>

#include "api/contract_model_dto.h"

namespace dravo::api {
ExchangeDriftDTO ToExchangeDriftDTO(const contract::ExchangeMark& mark) {
  ExchangeDriftDTO dto{.id = mark.exchange, .event_id = mark.event_id, .drift = mark.total};
  const std::size_t shown = std::min<std::size_t>(3, mark.paths.size());
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& p = mark.paths[i];
    dto.paths.push_back(
        {.path = p.path, .kind = p.kind, .was = TypeNames(p.was), .now = TypeNames(p.now)});
  }
  return dto;
}

ContractProgressDTO ToContractProgressDTO(const contract::Contract& c) {
  ContractProgressDTO dto{.id = c.id,
                          .host = c.key.host,
                          .method = c.key.method,
                          .path_template = c.key.path_template,
                          .status = c.key.status,
                          .responses = c.responses,
                          .formed = c.Formed()};
  for (const auto& event : c.events) {
    if (event.Accepted()) continue;
    ++dto.events;
    dto.changes += std::count_if(event.drifts.begin(), event.drifts.end(),
                                 [](const contract::Drift& d) { return !d.Accepted(); });
  }
  return dto;
}

ContractChangedDTO ToContractChangedDTO(const std::string& workspace,
                                        const app::ContractChange& change) {
  ContractChangedDTO dto{.workspace_id = workspace};
  dto.exchanges.reserve(change.marks.size());
  for (const auto& mark : change.marks) dto.exchanges.push_back(ToExchangeDriftDTO(mark));
  dto.contracts.reserve(change.contracts.size());
  for (const auto& c : change.contracts) dto.contracts.push_back(ToContractProgressDTO(c));
  dto.embedded_json.reserve(change.embedded_json.size());
  for (const auto& mark : change.embedded_json) {
    dto.embedded_json.push_back(
        {.id = mark.exchange.String(), .paths = mark.json.paths, .total = mark.json.total});
  }
  return dto;
}

}  // namespace dravo::api
