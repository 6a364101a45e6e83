#include "domain/contract/hosts.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/utf8.h"
#include "domain/contract/compare.h"
#include "domain/contract/version.h"

namespace dravo::contract {
namespace {

int KindRank(std::string_view kind) {
  if (kind == kHostDiffType) return 0;
  if (kind == kHostDiffNull) return 1;
  if (kind == kHostDiffOnlyHere) return 2;
  if (kind == kHostDiffOnlyThere) return 3;
  return 4;
}

std::string_view Trimmed(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// The difference of two fields of one path, or nullopt when they agree.
std::optional<HostDiff> DiffFields(const Field& a, const Field& b) {
  HostDiff d{a.path, {}, a.types, b.types, {}, {}, !a.optional, !b.optional};
  if (a.types != b.types) {
    Types only_a = a.types.Without(b.types);
    Types only_b = b.types.Without(a.types);
    d.kind = (only_a | only_b) == kNull ? kHostDiffNull : kHostDiffType;
    d.here_example = a.Example(only_a.Empty() ? a.types : only_a);
    d.there_example = b.Example(only_b.Empty() ? b.types : only_b);
    return d;
  }
  if (a.optional == b.optional) return std::nullopt;
  d.kind = kHostDiffOptional;
  d.here_example = a.Example(a.types);
  d.there_example = b.Example(b.types);
  return d;
}

}  // namespace

bool EndpointLess(const Endpoint& a, const Endpoint& b) {
  return std::tie(a.path_template, a.method, a.status) <
         std::tie(b.path_template, b.method, b.status);
}

bool Covers(const Node& node, const Key& key) {
  if (key.host != node.host) return false;
  if (!node.method.empty() && !base::utf8::EqualFold(node.method, key.method)) return false;
  std::string prefix = "/" + std::string(Trimmed(node.path_template, '/'));
  if (node.exact) return key.path_template == prefix;
  if (prefix == "/") return true;
  return key.path_template == prefix || key.path_template.starts_with(prefix + "/");
}

std::vector<std::int64_t> Comparable(std::span<const Contract> contracts) {
  auto counted = [](const Contract& c) { return c.Formed() && !c.key.host.empty(); };
  std::map<Endpoint, int, bool (*)(const Endpoint&, const Endpoint&)> count(&EndpointLess);
  for (const Contract& c : contracts) {
    if (counted(c)) ++count[c.key.Endpoint()];
  }
  std::vector<std::int64_t> ids;
  for (const Contract& c : contracts) {
    if (counted(c) && count[c.key.Endpoint()] > 1) ids.push_back(c.id);
  }
  return ids;
}

std::vector<HostDiff> DiffShapes(const Shape& here, const Shape& there) {
  PathIndex here_index = IndexPaths(here);
  PathIndex there_index = IndexPaths(there);
  bool here_complete = !here.partial.Any();
  bool there_complete = !there.partial.Any();
  std::vector<HostDiff> out;
  for (const Field& a : here.fields) {
    if (auto it = there_index.find(a.path); it != there_index.end()) {
      if (auto d = DiffFields(a, there.fields[it->second])) out.push_back(std::move(*d));
    } else if (!a.optional && there_complete && AbsenceMatters(a.path, there, there_index)) {
      out.push_back(HostDiff{a.path,
                             std::string(kHostDiffOnlyHere),
                             a.types,
                             {},
                             a.Example(a.types),
                             {},
                             true,
                             false});
    }
  }
  if (here_complete) {
    for (const Field& b : there.fields) {
      if (here_index.contains(b.path) || b.optional) continue;
      if (!AbsenceMatters(b.path, here, here_index)) continue;
      out.push_back(HostDiff{b.path,
                             std::string(kHostDiffOnlyThere),
                             {},
                             b.types,
                             {},
                             b.Example(b.types),
                             false,
                             true});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const HostDiff& x, const HostDiff& y) {
    return KindRank(x.kind) < KindRank(y.kind);
  });
  return out;
}

std::vector<HostDiff> DiffHost(const Contract& here, const Contract& there) {
  auto [a, b] = ComparableShapes(here.Baseline(), here.version, there.Baseline(), there.version);
  return DiffShapes(a, b);
}

const Contract* Hosts::Find(const Key& key) const {
  auto it = by_key_.find(key);
  return it == by_key_.end() ? nullptr : &contracts_[it->second];
}

const std::vector<HostDiff>* Hosts::Pair(const Key& key, std::string_view other) const {
  auto it = diffs_.find(std::make_pair(key, std::string(other)));
  return it == diffs_.end() ? nullptr : &it->second;
}

std::optional<Contract> Hosts::ContractOf(const Key& key) const {
  const Contract* c = Find(key);
  if (c == nullptr) return std::nullopt;
  return *c;
}

std::optional<std::vector<HostDiff>> Hosts::Diff(const Key& key, std::string_view other) const {
  const std::vector<HostDiff>* diffs = Pair(key, other);
  if (diffs == nullptr) return std::nullopt;
  return *diffs;
}

std::vector<std::string> Hosts::Differing(const Key& key) const {
  std::vector<std::string> out;
  auto it = hosts_.find(key.Endpoint());
  if (it == hosts_.end()) return out;
  for (const std::string& host : it->second) {
    const std::vector<HostDiff>* diffs = Pair(key, host);
    if (diffs != nullptr && !diffs->empty()) out.push_back(host);
  }
  return out;
}

std::vector<HostMark> Hosts::Marks() const {
  std::vector<HostMark> out;
  for (const auto& [host, endpoints] : endpoints_) {
    for (const Endpoint& endpoint : endpoints) {
      Key key = endpoint.On(host);
      std::vector<std::string> others = Differing(key);
      if (!others.empty()) out.push_back(HostMark{std::move(key), std::move(others)});
    }
  }
  return out;
}

std::vector<Peer> Hosts::Peers(std::string_view host) const {
  std::map<std::string, Peer, std::less<>> peers;
  for (const auto& [name, endpoints] : endpoints_) {
    if (name != host) peers.emplace(name, Peer{name, 0, 0});
  }
  if (auto mine = endpoints_.find(host); mine != endpoints_.end()) {
    for (const Endpoint& endpoint : mine->second) {
      Key key = endpoint.On(std::string(host));
      for (const std::string& other : hosts_.at(endpoint)) {
        if (other == host) continue;
        Peer& peer = peers.at(other);
        ++peer.shared;
        const std::vector<HostDiff>* diffs = Pair(key, other);
        if (diffs != nullptr && !diffs->empty()) ++peer.differ;
      }
    }
  }
  std::vector<Peer> out;
  for (auto& [name, peer] : peers) out.push_back(std::move(peer));
  std::stable_sort(out.begin(), out.end(),
                   [](const Peer& a, const Peer& b) { return a.shared > b.shared; });
  return out;
}

Comparison Hosts::Compare(std::string_view here, std::string_view there) const {
  Comparison out;
  out.here = std::string(here);
  out.there = std::string(there);
  auto endpoints_of = [&](std::string_view host) -> std::span<const Endpoint> {
    auto it = endpoints_.find(host);
    if (it == endpoints_.end()) return {};
    return it->second;
  };
  for (const Endpoint& endpoint : endpoints_of(here)) {
    Key key = endpoint.On(out.here);
    HostPair pair{endpoint, Find(key), Find(endpoint.On(out.there)), {}};
    const std::vector<HostDiff>* diffs = Pair(key, there);
    if (pair.there == nullptr) {
      out.only_here.push_back(std::move(pair));
    } else if (diffs == nullptr) {
      out.forming.push_back(std::move(pair));
    } else if (diffs->empty()) {
      out.same.push_back(std::move(pair));
    } else {
      pair.diffs = *diffs;
      out.differ.push_back(std::move(pair));
    }
  }
  for (const Endpoint& endpoint : endpoints_of(there)) {
    if (Find(endpoint.On(out.here)) != nullptr) continue;
    out.only_there.push_back(HostPair{endpoint, nullptr, Find(endpoint.On(out.there)), {}});
  }
  return out;
}

Hosts IndexHosts(std::vector<Contract> contracts) {
  Hosts index;
  std::erase_if(contracts, [](const Contract& c) { return c.key.host.empty(); });
  index.contracts_ = std::move(contracts);
  for (std::size_t i = 0; i < index.contracts_.size(); ++i) {
    const Key& key = index.contracts_[i].key;
    if (!index.by_key_.emplace(key, i).second) continue;
    index.hosts_[key.Endpoint()].push_back(key.host);
    index.endpoints_[key.host].push_back(key.Endpoint());
  }
  std::vector<std::optional<Shape>> baselines(index.contracts_.size());
  auto baseline = [&](std::size_t i) -> const Shape& {
    if (!baselines[i]) baselines[i] = index.contracts_[i].Baseline();
    return *baselines[i];
  };
  for (auto& [endpoint, hosts] : index.hosts_) {
    std::sort(hosts.begin(), hosts.end());
    for (std::size_t x = 0; x < hosts.size(); ++x) {
      for (std::size_t y = x + 1; y < hosts.size(); ++y) {
        std::size_t i = index.by_key_.at(endpoint.On(hosts[x]));
        std::size_t j = index.by_key_.at(endpoint.On(hosts[y]));
        const Contract& a = index.contracts_[i];
        const Contract& b = index.contracts_[j];
        if (!a.Formed() || !b.Formed() || a.fields.empty() || b.fields.empty()) continue;
        auto [here, there] = ComparableShapes(baseline(i), a.version, baseline(j), b.version);
        index.diffs_[{a.key, hosts[y]}] = DiffShapes(here, there);
        index.diffs_[{b.key, hosts[x]}] = DiffShapes(there, here);
      }
    }
  }
  for (auto& [host, endpoints] : index.endpoints_) {
    std::sort(endpoints.begin(), endpoints.end(), EndpointLess);
  }
  return index;
}

}  // namespace dravo::contract
