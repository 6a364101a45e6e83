#include "api/mock_server_templates.h"

namespace dravo::api {

MockTemplateDTO ToMockTemplateDTO(const mocktemplates::Template& t) {
  return MockTemplateDTO{.id = t.id,
                         .category = t.category,
                         .title = t.title,
                         .summary = t.summary,
                         .icon = t.icon,
                         .tags = t.tags,
                         .endpoint_count = static_cast<int>(t.endpoints.size())};
}

std::vector<MockTemplateCategoryDTO> ToMockTemplateCategoryDTOs(
    const std::vector<mocktemplates::Template>& templates) {
  std::vector<MockTemplateCategoryDTO> out;
  for (const auto& category : mocktemplates::Categories()) {
    MockTemplateCategoryDTO group{.id = category.id, .title = category.Title(), .templates = {}};
    for (const auto& t : templates) {
      if (t.category == category.id) group.templates.push_back(ToMockTemplateDTO(t));
    }
    if (!group.templates.empty()) out.push_back(std::move(group));
  }
  return out;
}

MockTemplatePreviewDTO ToMockTemplatePreviewDTO(const mocktemplates::Template& t) {
  MockTemplatePreviewDTO out{.template_ = ToMockTemplateDTO(t),
                             .server_name = t.server_name,
                             .description = t.description,
                             .endpoints = {}};
  out.endpoints.reserve(t.endpoints.size());
  for (const auto& e : t.endpoints) {
    out.endpoints.push_back({.name = e.name,
                             .description = e.description,
                             .method = e.match.method,
                             .path = e.match.path,
                             .folder = e.folder,
                             .status = e.response.status,
                             .enabled = e.enabled});
  }
  return out;
}

}  // namespace dravo::api
