#include "api/traffic_endpoints_dto.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>

#include "base/utf8.h"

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

void WithChangeTallies(std::vector<EndpointDTO>& rows,
                       const std::vector<contract::Tally>& tallies) {
  std::map<std::tuple<std::string, std::string, std::string>, std::int64_t> changes;
  for (const auto& t : tallies) changes[{t.host, t.method, t.path_template}] += t.changes;
  for (auto& row : rows) {
    // Contracts keep the method in upper case.
    auto it = changes.find({row.host, base::utf8::ToUpper(row.method), row.endpoint_template});
    if (it != changes.end()) row.changes += it->second;
  }
}

}  // namespace dravo::api
