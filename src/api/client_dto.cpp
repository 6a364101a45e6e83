/*
 * Copies the API client's domain records field by field into the plain structs sent as JSON, and
 * back again for requests, environments and suggestions. Larger converters are built from the
 * smaller ones for pairs, problems and single suggestions. Ids and times become text on the way
 * out, and ids are rebuilt from text on the way in. Incoming requests and environments pass
 * through apiclient::Normalize as the last step, while suggestions are copied as they are. The
 * functions share no state.
 */
#include "api/client_dto.h"

#include "app/client/client_scenarios.h"
#include "base/time.h"

namespace dravo::api {

namespace {

// The braces fill KeyValueDTO by position, so their order must follow its declaration: key, value,
// enabled, description. Swapping two of the strings would still compile and put text under the
// wrong names. Disabled pairs and duplicate keys are kept, in order.
std::vector<KeyValueDTO> ToPairs(const std::vector<apiclient::KeyValue>& pairs) {
  std::vector<KeyValueDTO> out;
  out.reserve(pairs.size());
  for (const auto& p : pairs) out.push_back({p.key, p.value, p.enabled, p.description});
  return out;
}

// Mirror of ToPairs, again by position, but in the field order of apiclient::KeyValue.
std::vector<apiclient::KeyValue> FromPairs(const std::vector<KeyValueDTO>& pairs) {
  std::vector<apiclient::KeyValue> out;
  out.reserve(pairs.size());
  for (const auto& p : pairs) out.push_back({p.key, p.value, p.enabled, p.description});
  return out;
}

}  // namespace

// Designated initialisers must follow the member order of RequestDTO, and a member left out
// silently gets its default, so a new field needs a line here and in FromRequestDTO.
RequestDTO ToRequestDTO(const apiclient::Request& r) {
  RequestDTO dto{
      .id = r.id.String(),
      .name = r.name,
      .method = r.method,
      .url = r.url,
      .query = ToPairs(r.query),
      .headers = ToPairs(r.headers),
      .body = {.mode = r.body.mode, .text = r.body.text, .form = ToPairs(r.body.form)},
      .auth = {.type = r.auth.type,
               .token = r.auth.token,
               .username = r.auth.username,
               .password = r.auth.password,
               .key = r.auth.key,
               .value = r.auth.value,
               .in = r.auth.in},
      .settings = {.timeout_ms = r.settings.timeout_ms,
                   .follow_redirects = r.settings.follow_redirects,
                   .insecure_tls = r.settings.insecure_tls},
      .notes = r.notes,
      .captures = {},
  };
  // Captures that are switched off are copied too, with enabled false, so the list keeps its
  // length and order.
  for (const auto& c : r.captures) {
    dto.captures.push_back({.enabled = c.enabled,
                            .source = c.source,
                            .path = c.path,
                            .variable = c.variable,
                            .secret = c.secret,
                            .environment = c.environment});
  }
  return dto;
}

apiclient::Request FromRequestDTO(const RequestDTO& dto) {
  apiclient::Request r;
  r.id = apiclient::RequestID(dto.id);
  r.name = dto.name;
  r.method = dto.method;
  r.url = dto.url;
  r.query = FromPairs(dto.query);
  r.headers = FromPairs(dto.headers);
  r.body = {.mode = dto.body.mode, .text = dto.body.text, .form = FromPairs(dto.body.form)};
  r.auth = {.type = dto.auth.type,
            .token = dto.auth.token,
            .username = dto.auth.username,
            .password = dto.auth.password,
            .key = dto.auth.key,
            .value = dto.auth.value,
            .in = dto.auth.in};
  r.settings = {.timeout_ms = dto.settings.timeout_ms,
                .follow_redirects = dto.settings.follow_redirects,
                .insecure_tls = dto.settings.insecure_tls};
  r.notes = dto.notes;
  for (const auto& c : dto.captures) {
    r.captures.push_back({.enabled = c.enabled,
                          .source = c.source,
                          .path = c.path,
                          .variable = c.variable,
                          .secret = c.secret,
                          .environment = c.environment});
  }
  // Normalize runs on the finished request, once the captures are in; the result may therefore
  // differ from the DTO that came in.
  return apiclient::Normalize(std::move(r));
}

CaptureResultDTO ToCaptureResultDTO(const apiclient::Captured& c) {
  return {.index = c.index,
          .variable = c.variable,
          .value = c.value,
          .secret = c.secret,
          .environment = c.environment,
          .status = c.status};
}

std::optional<CaptureProblemDTO> ToCaptureProblemDTO(const std::optional<app::CaptureProblem>& p) {
  if (!p) return std::nullopt;
  return CaptureProblemDTO{.code = p->code, .message = p->message};
}

CaptureHintsDTO ToCaptureHintsDTO(const apiclient::CaptureHints& hints) {
  CaptureHintsDTO dto;
  // Filled by position: path, field, kind and example all land in strings, so the compiler would
  // not catch a wrong order.
  for (const auto& h : hints.body) dto.body.push_back({h.path, h.field, h.kind, h.example});
  for (const auto& h : hints.headers) dto.headers.push_back({h.name, h.example});
  for (const auto& h : hints.cookies) dto.cookies.push_back({h.name, h.example});
  dto.complete = hints.complete;
  return dto;
}

std::vector<RunVariableDTO> ToRunVariableDTOs(const std::vector<apiclient::RunVariable>& items) {
  std::vector<RunVariableDTO> out;
  out.reserve(items.size());
  for (const auto& v : items) {
    // The time and the request id leave as text: the page gets the string from base::FormatTime,
    // not a number.
    out.push_back({.key = v.key,
                   .value = v.value,
                   .secret = v.secret,
                   .request_id = v.request_id.String(),
                   .request = v.request,
                   .source = v.source,
                   .path = v.path,
                   .at = base::FormatTime(v.at)});
  }
  return out;
}

// Recurses through children, so the output has the shape and order of the input; a node without
// children ends the descent with an empty list. A folder holding two requests gives one node with
// two entries in children.
std::vector<CollectionNodeDTO> ToCollectionNodeDTOs(const std::vector<apiclient::Node>& nodes) {
  std::vector<CollectionNodeDTO> out;
  out.reserve(nodes.size());
  for (const auto& n : nodes) {
    out.push_back({.id = n.id,
                   .kind = n.kind,
                   .name = n.name,
                   .path = n.path,
                   .method = n.method,
                   .url = n.url,
                   .children = ToCollectionNodeDTOs(n.children)});
  }
  return out;
}

EnvironmentDTO ToEnvironmentDTO(const apiclient::Environment& environment) {
  EnvironmentDTO dto{.id = environment.id.String(), .name = environment.name, .variables = {}};
  for (const auto& v : environment.variables) {
    // By position again: enabled and secret are both bool, so swapping them would compile and turn
    // an enabled variable into a secret one.
    dto.variables.push_back({v.key, v.value, v.enabled, v.secret});
  }
  return dto;
}

apiclient::Environment FromEnvironmentDTO(const EnvironmentDTO& dto) {
  apiclient::Environment environment{
      .id = apiclient::EnvironmentID(dto.id), .name = dto.name, .variables = {}};
  for (const auto& v : dto.variables) {
    environment.variables.push_back(
        {.key = v.key, .value = v.value, .enabled = v.enabled, .secret = v.secret});
  }
  return apiclient::Normalize(std::move(environment));
}

SuggestionDTO ToSuggestionDTO(const apiclient::Suggestion& s) {
  return {.key = s.key,
          .value = s.value,
          .kind = s.kind,
          .source = s.source,
          .prefix = s.prefix,
          .count = s.count,
          .secret = s.secret,
          .values_differ = s.values_differ};
}

// Inverse of ToSuggestionDTO, with no normalising. A field added to one of the two but not the
// other is lost when the page returns a suggestion.
apiclient::Suggestion FromSuggestionDTO(const SuggestionDTO& dto) {
  return {.key = dto.key,
          .value = dto.value,
          .kind = dto.kind,
          .source = dto.source,
          .prefix = dto.prefix,
          .count = dto.count,
          .secret = dto.secret,
          .values_differ = dto.values_differ};
}

BranchPlanDTO ToBranchPlanDTO(const app::BranchPlan& plan) {
  BranchPlanDTO dto{.endpoints = plan.endpoints, .suggestions = {}};
  for (const auto& s : plan.suggestions) dto.suggestions.push_back(ToSuggestionDTO(s));
  return dto;
}

BranchImportDTO ToBranchImportDTO(const app::BranchImport& done) {
  return {
      .folder_path = done.folder_path, .created = done.created, .environment = done.environment};
}

}  // namespace dravo::api
