#include "api/contract_model_dto.h"

#include <algorithm>

#include "api/common_dto.h"
#include "domain/contract/acceptance.h"

namespace dravo::api {
namespace {

std::int64_t OpenCount(const std::vector<contract::Drift>& drifts) {
  return std::count_if(drifts.begin(), drifts.end(),
                       [](const contract::Drift& d) { return !d.Accepted(); });
}

}  // namespace

ContractSightingDTO Sighting(const std::string& exchange, base::Time at, const std::string& server,
                             const app::SequenceMap& sequences) {
  ContractSightingDTO dto{.exchange = exchange, .at = TimeText(at), .server = server};
  auto it = exchange.empty() ? sequences.end() : sequences.find(exchange);
  if (it != sequences.end()) {
    dto.exists = true;
    dto.sequence = it->second;
  }
  return dto;
}

namespace {

// One event with everything its conversion needs.
struct EventView {
  const contract::Event& event;
  // Every event of its contract, for the undo reasons.
  const std::vector<contract::Event>& events;
  const app::SequenceMap& sequences;

  ContractChangeDTO Change(const contract::Drift& d) const {
    return ContractChangeDTO{
        .id = d.id,
        .event_id = event.id,
        .path = d.path,
        .kind = d.kind,
        .was = TypeNames(d.was),
        .now = TypeNames(d.now),
        .was_example = d.was_example,
        .now_example = d.now_example,
        .seen = d.seen,
        .first_after = Sighting(d.first_after_exchange, d.first_after_at, event.server, sequences),
        .last_before =
            Sighting(d.last_before_exchange, d.last_before_at, event.last_before_server, sequences),
        .accepted_at = TimeText(d.accepted_at),
        .undo = contract::DriftUndoBlock(event, events, d)};
  }

  std::vector<ContractGroupDTO> Groups(const std::vector<contract::Drift>& drifts) const {
    contract::Event with = event;
    with.drifts = drifts;
    std::vector<ContractGroupDTO> out;
    for (const auto& g : contract::Groups(with)) {
      ContractGroupDTO dto{.kind = g.kind,
                           .was = TypeNames(g.was),
                           .now = TypeNames(g.now),
                           .open = OpenCount(g.drifts),
                           .changes = {}};
      for (const auto& d : g.drifts) dto.changes.push_back(Change(d));
      out.push_back(std::move(dto));
    }
    return out;
  }

  ContractEventDTO Dto(std::int64_t contract, bool with_groups) const {
    return ContractEventDTO{
        .id = event.id,
        .contract_id = contract,
        .server = event.server,
        .started_at = TimeText(event.started_at),
        .last_seen_at = TimeText(event.last_seen_at),
        .responses = event.responses,
        .first_after =
            Sighting(event.first_after_exchange, event.started_at, event.server, sequences),
        .last_before = Sighting(event.last_before_exchange, event.last_before_at,
                                event.last_before_server, sequences),
        .accepted_at = TimeText(event.accepted_at),
        .total = static_cast<std::int64_t>(event.drifts.size()),
        .open = OpenCount(event.drifts),
        .undo = contract::EventUndoBlock(event, events),
        .groups = with_groups ? Groups(event.drifts) : std::vector<ContractGroupDTO>{}};
  }
};

}  // namespace

ModelFieldDTO ToModelFieldDTO(const contract::ModelField& f) {
  return ModelFieldDTO{.path = f.path,
                       .name = f.name,
                       .depth = f.depth,
                       .types = TypeNames(f.types),
                       .count = f.count,
                       .of = f.of,
                       .members = f.members,
                       .items = f.items,
                       .example = f.example,
                       .optional = f.optional,
                       .seen = f.seen,
                       .present = f.present,
                       .change = std::nullopt};
}

Names RootTypes(const contract::Shape& shape) {
  for (const auto& f : shape.fields) {
    if (f.path.empty()) return TypeNames(f.types);
  }
  return {};
}

Names TypeNames(contract::Types types) {
  Names out;
  for (std::string_view name : types.Names()) out.emplace_back(name);
  return out;
}

contract::Key ContractKeyDTO::Key() const {
  return contract::Key{host, method, path_template, static_cast<int>(status)};
}

ContractCheckDTO ToContractCheckDTO(const std::string& workspace, const app::ContractCheck& check) {
  ContractCheckDTO out{.workspace_id = workspace,
                       .state = check.state,
                       .scope = {.host = check.scope.host,
                                 .template_path = check.scope.path_template,
                                 .method = check.scope.method,
                                 .exact = check.scope.exact},
                       .done = check.done,
                       .total = check.total,
                       .endpoints = check.endpoints,
                       .first = std::nullopt,
                       .failure = check.failure};
  if (check.first) {
    const auto& k = check.first->key;
    out.first = ContractCheckFirstDTO{.exchange_id = check.first->exchange,
                                      .host = k.host,
                                      .method = k.method,
                                      .template_path = k.path_template,
                                      .status = k.status};
  }
  return out;
}

contract::Node ContractNodeDTO::Node() const {
  return contract::Node{host, template_path, method, exact};
}

ContractSummaryDTO ToContractSummaryDTO(const contract::Contract& c) {
  return ContractSummaryDTO{.id = c.id,
                            .host = c.key.host,
                            .method = c.key.method,
                            .path_template = c.key.path_template,
                            .status = c.key.status,
                            .responses = c.responses,
                            .formed = c.Formed(),
                            .formed_at = TimeText(c.formed_at)};
}

ContractDriftDTO ToContractDriftDTO(const app::ContractEvidence& evidence) {
  const contract::Contract& c = evidence.contract;
  ContractDriftDTO dto{.contract = ToContractSummaryDTO(c)};
  std::vector<const contract::Event*> sorted;
  for (const auto& e : c.events) sorted.push_back(&e);
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
    if (a->Accepted() != b->Accepted()) return !a->Accepted();
    if (!a->Accepted()) return a->started_at > b->started_at;
    return a->accepted_at > b->accepted_at;
  });
  base::Time last_accepted{};
  std::optional<base::Time> first_open;
  for (const auto* e : sorted) {
    const EventView view{*e, c.events, evidence.sequences};
    if (e->Accepted()) {
      dto.accepted.push_back(view.Dto(c.id, true));
      last_accepted = std::max(last_accepted, e->accepted_at);
      continue;
    }
    dto.open_events.push_back(view.Dto(c.id, true));
    dto.open += OpenCount(e->drifts);
    if (std::find(dto.changed_servers.begin(), dto.changed_servers.end(), e->server) ==
        dto.changed_servers.end()) {
      dto.changed_servers.push_back(e->server);
    }
    if (!first_open || e->started_at < *first_open) first_open = e->started_at;
  }
  dto.last_accepted_at = TimeText(last_accepted);
  const auto& server = c.last_match.server;
  if (first_open && !server.empty() && c.last_match.at > *first_open &&
      std::find(dto.changed_servers.begin(), dto.changed_servers.end(), server) ==
          dto.changed_servers.end()) {
    dto.steady_server = server;
  }
  return dto;
}

ContractDTO ToContractDTO(const contract::Contract& c, const app::SequenceMap& sequences) {
  const contract::Shape baseline = c.Baseline();
  ContractDTO dto{.contract = ToContractSummaryDTO(c),
                  .last_match = Sighting(c.last_match.exchange, c.last_match.at,
                                         c.last_match.server, sequences),
                  .partial = baseline.partial.Any(),
                  .fields = {}};
  for (const auto& row : contract::Model(c, baseline, {})) {
    dto.fields.push_back({.path = row.path,
                          .name = row.name,
                          .depth = row.depth,
                          .types = TypeNames(row.types),
                          .required = !row.optional,
                          .seen = row.seen,
                          .example = row.example});
  }
  return dto;
}

ResponseModelDTO ToResponseModelDTO(const app::ResponseModel& model) {
  ResponseModelDTO dto{.exchange_id = model.exchange.id.String(),
                       .root_types = RootTypes(model.shape),
                       .partial = {.body = model.shape.partial.body,
                                   .depth = model.shape.partial.depth,
                                   .paths = model.shape.partial.paths},
                       .analyzed = model.analyzed};
  if (model.contract) dto.contract = ToContractSummaryDTO(*model.contract);
  std::optional<EventView> view;
  if (model.event && model.contract) {
    view.emplace(EventView{*model.event, model.history, model.sequences});
    dto.event = view->Dto(model.contract->id, false);
    dto.groups = view->Groups(model.drifts);
    dto.changes = static_cast<std::int64_t>(model.drifts.size());
    dto.open = OpenCount(model.drifts);
  }
  for (const auto& row : model.fields) {
    ModelFieldDTO field = ToModelFieldDTO(row);
    if (row.drift && view) field.change = view->Change(*row.drift);
    dto.fields.push_back(std::move(field));
  }
  return dto;
}

}  // namespace dravo::api
