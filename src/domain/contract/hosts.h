#pragma once

// The contracts of one endpoint on different hosts, compared field by field.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/contract/contract.h"
#include "domain/contract/repository.h"
#include "domain/contract/shape.h"
#include "domain/contract/types.h"

namespace dravo::contract {

// "type", "null", "only-here", "only-there" or "optional".
using HostDiffKind = std::string;

inline constexpr std::string_view kHostDiffType = "type";
inline constexpr std::string_view kHostDiffNull = "null";
inline constexpr std::string_view kHostDiffOnlyHere = "only-here";
inline constexpr std::string_view kHostDiffOnlyThere = "only-there";
inline constexpr std::string_view kHostDiffOptional = "optional";

// One field difference of a contract (here) against another (there).
struct HostDiff {
  std::string path;
  HostDiffKind kind;
  Types here;
  Types there;
  std::string here_example;
  std::string there_example;
  bool here_required = false;
  bool there_required = false;
  friend bool operator==(const HostDiff&, const HostDiff&) = default;
};

// One endpoint of two hosts; a side without a contract is null. The contracts belong to the
// index the pair came from.
struct HostPair {
  contract::Endpoint endpoint;
  const Contract* here = nullptr;
  const Contract* there = nullptr;
  std::vector<HostDiff> diffs;
};

struct Comparison {
  std::string here;
  std::string there;
  std::vector<HostPair> differ;
  std::vector<HostPair> only_here;
  std::vector<HostPair> only_there;
  std::vector<HostPair> forming;
  std::vector<HostPair> same;
};

// Another host with the endpoints both have and how many of those differ.
struct Peer {
  std::string host;
  std::int64_t shared = 0;
  std::int64_t differ = 0;
  friend bool operator==(const Peer&, const Peer&) = default;
};

// The other hosts on which a contract's endpoint differs.
struct HostMark {
  contract::Key key;
  std::vector<std::string> others;
  friend bool operator==(const HostMark&, const HostMark&) = default;
};

// Endpoints ordered by template, then method, then status.
bool EndpointLess(const Endpoint& a, const Endpoint& b);

// Whether the tree node selects the key.
bool Covers(const Node& node, const Key& key);

// Identifiers of the formed contracts whose endpoint has a formed contract on another host too,
// in input order: only these need their baseline fields for IndexHosts.
std::vector<std::int64_t> Comparable(std::span<const Contract> contracts);

// The field differences of two shapes, sorted by kind ("type", "null", "only-here",
// "only-there", then the rest).
std::vector<HostDiff> DiffShapes(const Shape& here, const Shape& there);
// The contract's baseline against the other's, both made comparable across model versions.
std::vector<HostDiff> DiffHost(const Contract& here, const Contract& there);

// The contracts of a workspace indexed by endpoint and host, with the differences of every pair
// of comparable contracts computed once. Read-only after it is built; it owns its contracts.
class Hosts {
 public:
  // The indexed contract of the key.
  std::optional<Contract> ContractOf(const Key& key) const;
  // The differences of the key's contract against the same endpoint on the other host; nullopt
  // when the pair was not compared.
  std::optional<std::vector<HostDiff>> Diff(const Key& key, std::string_view other) const;
  // The other hosts, ascending, on which the endpoint's contract differs.
  std::vector<std::string> Differing(const Key& key) const;
  // By host, then endpoint.
  std::vector<HostMark> Marks() const;
  // Every other host with contracts, by shared endpoints descending, then name.
  std::vector<Peer> Peers(std::string_view host) const;
  Comparison Compare(std::string_view here, std::string_view there) const;

 private:
  friend Hosts IndexHosts(std::vector<Contract> contracts);
  struct EndpointOrder {
    bool operator()(const Endpoint& a, const Endpoint& b) const { return EndpointLess(a, b); }
  };

  const Contract* Find(const Key& key) const;
  const std::vector<HostDiff>* Pair(const Key& key, std::string_view other) const;

  std::vector<Contract> contracts_;
  std::map<Key, std::size_t> by_key_;
  std::map<Endpoint, std::vector<std::string>, EndpointOrder> hosts_;
  std::map<std::string, std::vector<Endpoint>, std::less<>> endpoints_;
  std::map<std::pair<Key, std::string>, std::vector<HostDiff>> diffs_;
};

// What the host index reads of the contract store.
class HostSource {
 public:
  virtual ~HostSource() = default;
  // Every contract that has a host, without fields or events, by id.
  virtual l10n::Result<std::vector<Contract>> Summaries(const base::Context& ctx) = 0;
  // The baseline fields of the contracts by id; ids without fields are absent.
  virtual l10n::Result<std::map<std::int64_t, std::vector<BaselineField>>> Baselines(
      const base::Context& ctx, const std::vector<std::int64_t>& ids) = 0;
};

// Contracts without a host are left out; contracts without baseline fields are indexed but
// never compared.
Hosts IndexHosts(std::vector<Contract> contracts);

}  // namespace dravo::contract
