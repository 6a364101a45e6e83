#pragma once

// Live contract analysis towards the front end: the payload of "traffic:contract-changed".

#include <string>
#include <vector>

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

// Every list is present, also when empty. The analysis reports no exchange marks or changed
// contracts yet, so "exchanges" and "contracts" are written as empty lists.
struct ContractChangedDTO {
  std::string workspace_id{};
  std::vector<EmbeddedJSONDTO> embedded_json{};
};
void JsonEncode(base::json::Writer& w, const ContractChangedDTO& dto);

ContractChangedDTO ToContractChangedDTO(const std::string& workspace,
                                        const app::ContractChange& change);

}  // namespace dravo::api
