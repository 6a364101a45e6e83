/*
 * Copies the results of comparing contracts between two hosts into the structs sent to the front
 * end. The field differences go through one shared converter, used both for a single endpoint's
 * diff and for the pairs of a whole comparison. WithHostDiffs works differently: it changes
 * existing endpoint rows in place, adding the hosts whose contracts differ.
 */
#include "api/host_compare_dto.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "base/utf8.h"

namespace dravo::api {

std::vector<HostFieldDiffDTO> ToHostFieldDiffDTOs(const std::vector<contract::HostDiff>& diffs) {
  std::vector<HostFieldDiffDTO> out;
  out.reserve(diffs.size());
  for (const contract::HostDiff& d : diffs) {
    // TypeNames turns the types of each side into names; the other members are taken over as they
    // are.
    out.push_back({.path = d.path,
                   .kind = d.kind,
                   .here = TypeNames(d.here),
                   .there = TypeNames(d.there),
                   .here_example = d.here_example,
                   .there_example = d.there_example,
                   .here_required = d.here_required,
                   .there_required = d.there_required});
  }
  return out;
}

// The sequence map goes along to describe the last matching exchange; ToHostDiffDTO passes the
// same map for both sides.
HostSideDTO ToHostSideDTO(const contract::Contract& contract, const app::SequenceMap& sequences) {
  const contract::Sighting& last = contract.last_match;
  return {.contract = ToContractSummaryDTO(contract),
          .last_match = Sighting(last.exchange, last.at, last.server, sequences)};
}

HostDiffDTO ToHostDiffDTO(const app::HostDiff& diff) {
  // The key is taken from the `here` side, and of the other key only the host is used. Method,
  // path template and status are thus taken to be the same on both sides.
  const contract::Key& key = diff.here.key;
  return {.key = {.host = key.host,
                  .method = key.method,
                  .path_template = key.path_template,
                  .status = key.status},
          .other = diff.there.key.host,
          .here = ToHostSideDTO(diff.here, diff.sequences),
          .there = ToHostSideDTO(diff.there, diff.sequences),
          .fields = ToHostFieldDiffDTOs(diff.diffs)};
}

std::vector<HostPairDTO> ToHostPairDTOs(const std::vector<contract::HostPair>& pairs) {
  std::vector<HostPairDTO> out;
  out.reserve(pairs.size());
  for (const contract::HostPair& p : pairs) {
    HostPairDTO dto{.method = p.endpoint.method,
                    .path_template = p.endpoint.path_template,
                    .status = p.endpoint.status,
                    .fields = ToHostFieldDiffDTOs(p.diffs)};
    // Either pointer may be null, for an endpoint that has no contract on that side; the member
    // then keeps its default.
    if (p.here != nullptr) dto.here = ToContractSummaryDTO(*p.here);
    if (p.there != nullptr) dto.there = ToContractSummaryDTO(*p.there);
    out.push_back(std::move(dto));
  }
  return out;
}

// The groups come already sorted out in the comparison; each is converted the same way and keeps
// its order.
HostComparisonDTO ToHostComparisonDTO(const contract::Comparison& comparison) {
  return {.here = comparison.here,
          .there = comparison.there,
          .differ = ToHostPairDTOs(comparison.differ),
          .only_here = ToHostPairDTOs(comparison.only_here),
          .only_there = ToHostPairDTOs(comparison.only_there),
          .forming = ToHostPairDTOs(comparison.forming),
          .same = ToHostPairDTOs(comparison.same)};
}

std::vector<HostPeerDTO> ToHostPeerDTOs(const std::vector<contract::Peer>& peers) {
  std::vector<HostPeerDTO> out;
  out.reserve(peers.size());
  for (const contract::Peer& p : peers) {
    out.push_back({.host = p.host, .shared = p.shared, .differ = p.differ});
  }
  return out;
}

// Rows are matched by host, method and path template. Calling it again with new marks replaces the
// earlier hosts, so nothing piles up.
void WithHostDiffs(std::vector<EndpointDTO>& rows, const std::vector<contract::HostMark>& marks) {
  std::map<std::tuple<std::string, std::string, std::string>, std::vector<std::string>> others;
  for (const contract::HostMark& mark : marks) {
    // Marks that share host, method and template fall into one entry: others of {a, b} and {b, c}
    // give a, b, c, since the search below skips a host already there.
    auto& hosts = others[{mark.key.host, mark.key.method, mark.key.path_template}];
    for (const std::string& host : mark.others) {
      if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
    }
  }
  for (auto& row : rows) {
    // Contracts keep the method in upper case.
    auto it = others.find({row.host, base::utf8::ToUpper(row.method), row.endpoint_template});
    // Cleared before the lookup result is used, so a row without a mark does not keep hosts from
    // an earlier call.
    row.host_diffs.clear();
    if (it == others.end()) continue;
    // Copied, not moved, because several rows can match the same entry, for example with methods
    // "get" and "GET".
    row.host_diffs = it->second;
    std::sort(row.host_diffs.begin(), row.host_diffs.end());
  }
}

}  // namespace dravo::api
