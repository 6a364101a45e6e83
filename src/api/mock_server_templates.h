#pragma once

// The built-in mock server templates as the template gallery shows them: grouped by category in
// the catalogue's fixed category order, and one template opened for a preview.

#include <string>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "platform/mocktemplates/catalog.h"

namespace dravo::api {

struct MockTemplateDTO {
  std::string id;
  std::string category;
  std::string title;
  std::string summary;
  std::string icon;
  std::vector<std::string> tags;
  int endpoint_count = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using T = MockTemplateDTO;
    return std::tuple{Member("id", &T::id),
                      Member("category", &T::category),
                      Member("title", &T::title),
                      Member("summary", &T::summary),
                      Member("icon", &T::icon),
                      Member("tags", &T::tags),
                      Member("endpointCount", &T::endpoint_count)};
  }
};

struct MockTemplateCategoryDTO {
  std::string id;
  std::string title;
  std::vector<MockTemplateDTO> templates;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using C = MockTemplateCategoryDTO;
    return std::tuple{Member("id", &C::id), Member("title", &C::title),
                      Member("templates", &C::templates)};
  }
};

struct MockTemplateEndpointDTO {
  std::string name;
  std::string description;
  std::string method;
  std::string path;
  std::string folder;
  int status = 0;
  bool enabled = false;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using E = MockTemplateEndpointDTO;
    return std::tuple{Member("name", &E::name),      Member("description", &E::description),
                      Member("method", &E::method),  Member("path", &E::path),
                      Member("folder", &E::folder),  Member("status", &E::status),
                      Member("enabled", &E::enabled)};
  }
};

struct MockTemplatePreviewDTO {
  MockTemplateDTO template_;
  std::string server_name;
  std::string description;
  std::vector<MockTemplateEndpointDTO> endpoints;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using P = MockTemplatePreviewDTO;
    return std::tuple{Member("template", &P::template_), Member("serverName", &P::server_name),
                      Member("description", &P::description), Member("endpoints", &P::endpoints)};
  }
};

MockTemplateDTO ToMockTemplateDTO(const mocktemplates::Template& t);
// Content, commerce, social, services, each titled in the interface language and listing its
// templates in catalogue order; a category without templates is left out, and so is a template
// of no known category.
std::vector<MockTemplateCategoryDTO> ToMockTemplateCategoryDTOs(
    const std::vector<mocktemplates::Template>& templates);
MockTemplatePreviewDTO ToMockTemplatePreviewDTO(const mocktemplates::Template& t);

}  // namespace dravo::api
