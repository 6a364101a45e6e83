#include "api/traffic_endpoints_dto.h"

#include <algorithm>
#include <string_view>

namespace dravo::api {

std::vector<EndpointDTO> ToEndpointDTOs(const std::vector<traffic::Endpoint>& endpoints) {
  std::vector<EndpointDTO> out;
  out.reserve(endpoints.size());
  for (const auto& e : endpoints) {
    out.push_back({.host = e.host,
                   .path = e.path,
                   .endpoint_template = e.endpoint_template,
                   .method = e.method,
                   .count = e.count,
                   .failures = e.failures,
                   .changes = 0,
                   .host_diffs = {},
                   .last_at = e.last_at,
                   .monitor = std::nullopt});
  }
  return out;
}

}  // namespace dravo::api
