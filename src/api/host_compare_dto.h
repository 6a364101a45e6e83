/*
 * Plain value structs whose JsonFields tuples tie members to JSON names, so the front end depends
 * on the strings in those tuples and not on the C++ names. HostFieldDiffDTO is the shared leaf: it
 * appears in the answer for one endpoint (HostDiffDTO) and in each pair of a whole comparison
 * (HostComparisonDTO). The conversion functions declared at the end build these structs from
 * domain and application values, while WithHostDiffs changes rows that already exist.
 */
#pragma once

// The host comparison of contracts towards the front end: field differences of one endpoint
// between two hosts, the hosts that share endpoints with one, and two hosts compared as a whole.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/contract_model_dto.h"
#include "api/traffic_endpoints_dto.h"
#include "app/contracts/host_compare.h"
#include "base/json.h"
#include "domain/contract/hosts.h"

namespace dravo::api {

struct HostPeerDTO {
  std::string host{};
  std::int64_t shared = 0;
  std::int64_t differ = 0;
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = HostPeerDTO;
    return std::tuple{Member("host", &D::host), Member("shared", &D::shared),
                      Member("differ", &D::differ)};
  }
};

// The here and there members mirror each other. A member added for one side needs its twin, and
// both need an entry in JsonFields, or the front end sees only half of the difference.
struct HostFieldDiffDTO {
  std::string path{};
  std::string kind{};
  Names here{};
  Names there{};
  std::string here_example{};
  std::string there_example{};
  bool here_required = false;
  bool there_required = false;
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = HostFieldDiffDTO;
    return std::tuple{Member("path", &D::path),
                      Member("kind", &D::kind),
                      Member("here", &D::here),
                      Member("there", &D::there),
                      Member("hereExample", &D::here_example),
                      Member("thereExample", &D::there_example),
                      Member("hereRequired", &D::here_required),
                      Member("thereRequired", &D::there_required)};
  }
};

struct HostSideDTO {
  ContractSummaryDTO contract{};
  ContractSightingDTO last_match{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = HostSideDTO;
    return std::tuple{Member("contract", &D::contract), Member("lastMatch", &D::last_match)};
  }
};

// `key` and `other` are held once for the pair, while the contract and its last match are held for
// each side.
struct HostDiffDTO {
  ContractKeyDTO key{};
  std::string other{};
  HostSideDTO here{};
  HostSideDTO there{};
  std::vector<HostFieldDiffDTO> fields{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = HostDiffDTO;
    return std::tuple{Member("key", &D::key), Member("other", &D::other), Member("here", &D::here),
                      Member("there", &D::there), Member("fields", &D::fields)};
  }
};

// Both sides are optional here, unlike those of HostDiffDTO, so code that reads a pair must check
// a side before using it.
struct HostPairDTO {
  std::string method{};
  std::string path_template{};
  std::int64_t status = 0;
  std::optional<ContractSummaryDTO> here{};
  std::optional<ContractSummaryDTO> there{};
  std::vector<HostFieldDiffDTO> fields{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = HostPairDTO;
    // `path_template` goes out as "template": that word is reserved in C++, so the member cannot
    // share the JSON name.
    return std::tuple{Member("method", &D::method), Member("template", &D::path_template),
                      Member("status", &D::status), Member("here", &D::here),
                      Member("there", &D::there),   Member("fields", &D::fields)};
  }
};

// The five lists hold the same HostPairDTO. A pair does not say which group it belongs to; only
// the list it sits in does, so pairs must not be merged without noting their group.
struct HostComparisonDTO {
  std::string here{};
  std::string there{};
  std::vector<HostPairDTO> differ{};
  std::vector<HostPairDTO> only_here{};
  std::vector<HostPairDTO> only_there{};
  std::vector<HostPairDTO> forming{};
  std::vector<HostPairDTO> same{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = HostComparisonDTO;
    return std::tuple{Member("here", &D::here),
                      Member("there", &D::there),
                      Member("differ", &D::differ),
                      Member("onlyHere", &D::only_here),
                      Member("onlyThere", &D::only_there),
                      Member("forming", &D::forming),
                      Member("same", &D::same)};
  }
};

std::vector<HostFieldDiffDTO> ToHostFieldDiffDTOs(const std::vector<contract::HostDiff>& diffs);
HostSideDTO ToHostSideDTO(const contract::Contract& contract, const app::SequenceMap& sequences);
HostDiffDTO ToHostDiffDTO(const app::HostDiff& diff);
std::vector<HostPairDTO> ToHostPairDTOs(const std::vector<contract::HostPair>& pairs);
HostComparisonDTO ToHostComparisonDTO(const contract::Comparison& comparison);
std::vector<HostPeerDTO> ToHostPeerDTOs(const std::vector<contract::Peer>& peers);
// Fills each endpoint row's "hostDiffs": the other hosts, ascending, on which its contract
// differs for any status.
void WithHostDiffs(std::vector<EndpointDTO>& rows, const std::vector<contract::HostMark>& marks);

}  // namespace dravo::api
