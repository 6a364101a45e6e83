#include "api/body_model_dto.h"

#include "domain/contract/acceptance.h"

namespace dravo::api {

app::ModelRef ModelRefDTO::Ref() const {
  return {.host = host, .method = method, .path = path, .status = static_cast<int>(status)};
}

ContractChangeDTO CheckedChange(const contract::Drift& drift) {
  return ContractChangeDTO{.path = drift.path,
                           .kind = drift.kind,
                           .was = TypeNames(drift.was),
                           .now = TypeNames(drift.now),
                           .was_example = drift.was_example,
                           .now_example = drift.now_example,
                           .undo = "not-accepted"};
}

BodyModelDTO ToBodyModelDTO(const app::BodyModel& model) {
  BodyModelDTO dto{.root_types = RootTypes(model.shape),
                   .partial = {.body = model.shape.partial.body,
                               .depth = model.shape.partial.depth,
                               .paths = model.shape.partial.paths},
                   .changes = static_cast<std::int64_t>(model.drifts.size())};
  if (model.problem) {
    dto.problem = BodyProblemDTO{.code = model.problem->code,
                                 .line = model.problem->at.line,
                                 .column = model.problem->at.column};
  }
  if (model.contract) {
    const contract::Key& key = model.contract->key;
    dto.contract = ToContractSummaryDTO(*model.contract);
    dto.node = ContractNodeDTO{
        .host = key.host, .template_path = key.path_template, .method = key.method, .exact = true};
  }
  contract::Event with;
  with.drifts = model.drifts;
  for (const auto& g : contract::Groups(with)) {
    ContractGroupDTO group{.kind = g.kind,
                           .was = TypeNames(g.was),
                           .now = TypeNames(g.now),
                           .open = static_cast<std::int64_t>(g.drifts.size()),
                           .changes = {}};
    for (const auto& d : g.drifts) group.changes.push_back(CheckedChange(d));
    dto.groups.push_back(std::move(group));
  }
  for (const auto& row : model.fields) {
    ModelFieldDTO field = ToModelFieldDTO(row);
    if (row.drift) field.change = CheckedChange(*row.drift);
    dto.fields.push_back(std::move(field));
  }
  return dto;
}

}  // namespace dravo::api
