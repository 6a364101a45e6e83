#include "api/chain_traffic_dto.h"

#include "app/hooks/chains.h"

namespace dravo::api {

namespace {

std::vector<traffic::ID> ExchangeIDs(const std::vector<std::string>& ids) {
  std::vector<traffic::ID> out;
  out.reserve(ids.size());
  for (const std::string& id : ids) out.push_back(traffic::ID(id));
  return out;
}

ChainTrafficRowDTO ToRowDTO(const recorded::Row& row) {
  ChainTrafficRowDTO dto{.exchange_id = row.key,
                         .method = row.method,
                         .url = row.url,
                         .name = row.name,
                         .status = row.status,
                         .service = row.service,
                         .included = row.included,
                         .step = row.step,
                         .reuse = {}};
  if (row.reuse) {
    dto.reuse = ChainTrafficReuseDTO{.request_id = row.reuse->request_id.String(),
                                     .folder = row.reuse->folder,
                                     .label = row.reuse->label};
  }
  return dto;
}

ChainTrafficLinkDTO ToLinkDTO(const recorded::Link& link) {
  ChainTrafficLinkDTO dto{.id = link.id,
                          .step = link.step,
                          .from = link.from,
                          .path = link.path,
                          .variable = link.variable,
                          .secret = link.secret,
                          .value = link.value,
                          .uses = {}};
  for (const recorded::Use& use : link.uses) {
    dto.uses.push_back({.id = use.id,
                        .step = use.step,
                        .place = use.place,
                        .name = use.name,
                        .template_text = use.template_text,
                        .was = use.was});
  }
  return dto;
}

ChainTrafficRejectedDTO ToRejectedDTO(const recorded::Rejected& r) {
  ChainTrafficRejectedDTO dto{.step = r.step,
                              .place = r.place,
                              .name = r.name,
                              .value = r.value,
                              .reason = r.reason,
                              .source = r.source,
                              .paths = {},
                              .variable = r.variable};
  if (!r.paths.empty()) dto.paths = r.paths;
  return dto;
}

}  // namespace

app::TrafficChainRequest FromChainTrafficRequestDTO(const ChainTrafficRequestDTO& dto) {
  return {.exchanges = ExchangeIDs(dto.exchange_ids),
          .include = dto.include,
          .environment_id = dto.environment_id};
}

app::TrafficChainCreate FromChainTrafficCreateDTO(const ChainTrafficCreateDTO& dto) {
  app::TrafficChainCreate out;
  out.exchanges = ExchangeIDs(dto.exchange_ids);
  out.include = dto.include;
  out.environment_id = dto.environment_id;
  out.name = dto.name;
  out.names = dto.names;
  out.folder = dto.folder;
  out.off = dto.off;
  out.addresses = dto.addresses;
  out.auth = dto.auth;
  return out;
}

ChainProblemDTO ToChainProblemDTO(const recorded::Problem& problem) {
  return {.code = problem.code,
          .step = -1,
          .condition = -1,
          .field = "",
          .part = "",
          .row = -1,
          .message = problem.message.String()};
}

ChainTrafficPlanDTO ToChainTrafficPlanDTO(const app::TrafficChainPlan& traffic) {
  const recorded::Plan& plan = traffic.plan;
  ChainTrafficPlanDTO dto;
  dto.exchanges = traffic.exchanges;
  dto.steps = plan.Steps();
  for (const auto& row : plan.rows) dto.rows.push_back(ToRowDTO(row));
  for (const auto& link : plan.links) dto.links.push_back(ToLinkDTO(link));
  for (const auto& rejected : plan.rejected) dto.rejected.push_back(ToRejectedDTO(rejected));
  for (const auto& address : plan.addresses) {
    dto.addresses.push_back({.origin = address.origin, .variable = address.variable});
  }
  for (const auto& secret : plan.secrets) {
    dto.secrets.push_back({.step = secret.step,
                           .place = secret.place,
                           .name = secret.name,
                           .variable = secret.variable,
                           .known = secret.known});
  }
  if (plan.auth) {
    const recorded::AuthSuggestion& a = *plan.auth;
    dto.auth = ChainTrafficAuthDTO{.sign_in = a.sign_in,
                                   .refresh = a.refresh,
                                   .token_path = a.token_path,
                                   .token_variable = a.token_variable,
                                   .refresh_path = a.refresh_path,
                                   .refresh_variable = a.refresh_variable,
                                   .expires_path = a.expires_path};
  }
  dto.name = plan.name;
  dto.folder = traffic.folder;
  dto.environment = traffic.environment;
  if (plan.problem) dto.problem = ToChainProblemDTO(*plan.problem);
  return dto;
}

ChainTrafficResultDTO ToChainTrafficResultDTO(const app::TrafficChainCreated& created) {
  return {.chain = ToChainDTO(created.chain),
          .folder = created.folder,
          .exchanges = created.exchanges,
          .steps = created.steps,
          .links = created.links,
          .left_out = created.left_out,
          .created = created.created,
          .reused = created.reused,
          .updated = created.updated,
          .environment = created.environment,
          .variables = created.variables,
          .kept = created.kept,
          .problem = {}};
}

}  // namespace dravo::api
