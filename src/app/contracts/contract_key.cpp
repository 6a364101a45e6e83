#include "app/contracts/contract_key.h"

#include "domain/traffic/path_template.h"

namespace dravo::app {

bool ScansEmbeddedJSON(const traffic::Exchange& e) {
  return e.origin == traffic::kOriginProxy && e.state == traffic::kStateCompleted && e.response &&
         e.response->body.size > 0 && e.response->body.media_type.kind == traffic::kKindJSON;
}

std::optional<contract::Key> ContractKeyOf(const traffic::Exchange& e) {
  if (!ScansEmbeddedJSON(e) || e.response->status_code == 0 || e.mock.Applied() ||
      !e.chaos.rule_id.empty() || e.upstream || !e.intervention.empty()) {
    return std::nullopt;
  }
  return contract::KeyOf(e);
}

std::optional<contract::Key> ContractKeyOfDetail(const traffic::Detail& d) {
  // The store keeps no upstream status of 0, so a present upstream is one the rule refuses.
  if (d.origin != traffic::kOriginProxy || d.state != traffic::kStateCompleted ||
      d.status_code == 0 || d.response_size == 0 || d.response_kind != traffic::kKindJSON ||
      d.mock.Applied() || !d.chaos.rule_id.empty() || d.upstream || !d.intervention.empty()) {
    return std::nullopt;
  }
  return contract::Key::Of(d.host, d.method, traffic::EndpointTemplate(d.path), d.status_code);
}

}  // namespace dravo::app
