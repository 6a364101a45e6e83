#include "api/mocks_dto.h"

#include "api/file_grants.h"
#include "app/mocks/mock_bodies.h"

namespace dravo::api {

const l10n::Error kNoBodyFile = l10n::Error::Sentinel("api.mocks-dto.error.no-body-file");
const l10n::Error kNothingToReveal = l10n::Error::Sentinel("api.mocks-dto.error.nothing-to-reveal");

MockBodyDTO ToMockBodyDTO(const std::string& body_file) {
  MockBodyDTO out;
  if (body_file.empty()) return out;
  auto [info, available] = app::mockbodies::DescribeBody(body_file);
  out.mode = std::string(kBodyModeFile);
  out.file_name = info.name;
  out.size = info.size;
  out.content_type = info.content_type;
  out.missing = !available;
  if (available && info.textual) {
    out.mode = std::string(kBodyModeText);
    out.text = std::move(info.text);
  }
  return out;
}

MockDTO ToMockDTO(const mocks::Rule& rule) {
  MockDTO out;
  out.id = rule.id;
  out.name = rule.name;
  out.description = rule.description;
  out.enabled = rule.enabled;
  out.method = rule.match.method;
  out.host = rule.match.host;
  out.path = rule.match.path;
  for (const auto& c : rule.match.conditions) out.conditions.push_back({c.source, c.name, c.value});
  out.status = rule.response.status;
  for (const auto& h : rule.response.headers) out.headers.push_back({h.name, h.value});
  out.body = ToMockBodyDTO(rule.response.body_file);
  out.delay_ms = rule.response.delay_ms;
  return out;
}

mocks::Rule FromMockDTO(const MockDTO& dto) {
  mocks::Rule rule;
  rule.id = dto.id;
  rule.name = dto.name;
  rule.description = dto.description;
  rule.enabled = dto.enabled;
  rule.match.method = dto.method;
  rule.match.host = dto.host;
  rule.match.path = dto.path;
  for (const auto& c : dto.conditions) rule.match.conditions.push_back({c.source, c.name, c.value});
  rule.response.status = dto.status;
  for (const auto& h : dto.headers) rule.response.headers.push_back({h.name, h.value});
  rule.response.delay_ms = dto.delay_ms;
  return rule;
}

vault::BodyChange NoBodyChange() {
  vault::BodyChange change;
  change.mode = vault::BodyRemove;
  return change;
}

l10n::Result<vault::BodyChange> BodyChangeFrom(const MockBodyDTO& body, const FileGrants& grants) {
  if (body.mode == kBodyModeFile) {
    if (!body.source.empty()) {
      auto path = grants.Resolve(body.source);
      if (!path) return std::unexpected(path.error());
      return vault::CopyBody(*path);
    }
    if (!body.file_name.empty()) return vault::BodyChange{};
    return std::unexpected(kNoBodyFile);
  }
  if (body.text.empty()) return NoBodyChange();
  return vault::ReplaceBody(body.text);
}

std::vector<EndpointVariantsDTO> ToEndpointVariantsDTOs(
    const std::vector<app::EndpointVariants>& variants) {
  std::vector<EndpointVariantsDTO> out;
  for (const auto& v : variants) {
    EndpointVariantsDTO dto{
        .method = v.method, .host = v.host, .path = v.path, .count = v.count, .fields = {}};
    for (const auto& f : v.fields) dto.fields.push_back({f.source, f.name});
    out.push_back(std::move(dto));
  }
  return out;
}

std::vector<app::EndpointRef> FromEndpointRefDTOs(const std::vector<EndpointRefDTO>& refs) {
  std::vector<app::EndpointRef> out;
  for (const auto& r : refs) out.push_back({r.host, r.method, r.path});
  return out;
}

std::vector<vault::Problem> ToVaultProblems(const std::vector<mocks::Problem>& problems) {
  std::vector<vault::Problem> out;
  out.reserve(problems.size());
  for (const auto& p : problems) out.push_back({p.path, p.message, p.case_id, p.blocking});
  return out;
}

}  // namespace dravo::api
