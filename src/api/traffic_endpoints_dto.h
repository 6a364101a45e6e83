#pragma once

// The endpoints of the recorded traffic, with what is known of their health.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "domain/contract/repository.h"
#include "domain/traffic/repository.h"

namespace dravo::api {

struct EndpointMonitorDTO {
  std::string id;
  std::string status;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("id", &EndpointMonitorDTO::id),
                      Member("status", &EndpointMonitorDTO::status)};
  }
};

struct EndpointDTO {
  std::string host;
  std::string path;
  std::string endpoint_template;
  std::string method;
  std::int64_t count = 0;
  std::int64_t failures = 0;
  std::int64_t changes = 0;
  std::vector<std::string> host_diffs;
  base::Time last_at{};
  std::optional<EndpointMonitorDTO> monitor;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using E = EndpointDTO;
    return std::tuple{Member("host", &E::host),
                      Member("path", &E::path),
                      Member("template", &E::endpoint_template),
                      Member("method", &E::method),
                      Member("count", &E::count),
                      Member("failures", &E::failures),
                      Member("changes", &E::changes),
                      Member("hostDiffs", &E::host_diffs),
                      Member("lastAt", &E::last_at),
                      Member("monitor", &E::monitor)};
  }
};

std::vector<EndpointDTO> ToEndpointDTOs(const std::vector<traffic::Endpoint>& endpoints);
// Adds the open contract changes of each endpoint (all statuses together) to its row.
void WithChangeTallies(std::vector<EndpointDTO>& rows, const std::vector<contract::Tally>& tallies);

}  // namespace dravo::api
