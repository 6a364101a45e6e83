#include "api/contract_dto.h"

namespace dravo::api {

void JsonEncode(base::json::Writer& w, const ContractChangedDTO& dto) {
  w.BeginObject();
  w.Key("workspaceId");
  w.String(dto.workspace_id);
  w.Key("exchanges");
  w.BeginArray();
  w.EndArray();
  w.Key("contracts");
  w.BeginArray();
  w.EndArray();
  w.Key("embeddedJson");
  base::json::Encode(w, dto.embedded_json);
  w.EndObject();
}

ContractChangedDTO ToContractChangedDTO(const std::string& workspace,
                                        const app::ContractChange& change) {
  ContractChangedDTO dto{.workspace_id = workspace};
  dto.embedded_json.reserve(change.embedded_json.size());
  for (const auto& mark : change.embedded_json) {
    dto.embedded_json.push_back(
        {.id = mark.exchange.String(), .paths = mark.json.paths, .total = mark.json.total});
  }
  return dto;
}

}  // namespace dravo::api
