#include "app/contracts/host_compare.h"

#include <utility>

namespace dravo::app {
namespace {

// The pair's record, or none when it was not compared.
std::optional<HostDiff> HostDiffOf(const contract::Hosts& index, const contract::Key& key,
                                   const std::string& other) {
  auto diffs = index.Diff(key, other);
  if (!diffs) return std::nullopt;
  HostDiff out;
  out.here = index.ContractOf(key).value_or(contract::Contract{});
  out.there = index.ContractOf(key.Endpoint().On(other)).value_or(contract::Contract{});
  out.diffs = std::move(*diffs);
  return out;
}

}  // namespace

void ContractHosts::Reset() {
  std::lock_guard lock(mu_);
  ++generation_;
  index_.reset();
}

std::uint64_t ContractHosts::Generation() const {
  std::lock_guard lock(mu_);
  return generation_;
}

l10n::Result<HostIndex> ContractHosts::Get(const base::Context& ctx, contract::HostSource& source) {
  std::uint64_t noted = 0;
  {
    std::lock_guard lock(mu_);
    if (index_) return index_;
    noted = generation_;
  }
  auto built = BuildHosts(ctx, source);
  if (!built) return std::unexpected(built.error());
  std::lock_guard lock(mu_);
  if (generation_ == noted) index_ = *built;
  return *built;
}

l10n::Result<HostIndex> BuildHosts(const base::Context& ctx, contract::HostSource& source) {
  auto summaries = source.Summaries(ctx);
  if (!summaries) return std::unexpected(summaries.error());
  auto baselines = source.Baselines(ctx, contract::Comparable(*summaries));
  if (!baselines) return std::unexpected(baselines.error());
  for (contract::Contract& c : *summaries) {
    if (auto it = baselines->find(c.id); it != baselines->end()) c.fields = std::move(it->second);
  }
  return std::make_shared<const contract::Hosts>(contract::IndexHosts(std::move(*summaries)));
}

l10n::Result<HostIndex> HostCases::Index(const base::Context& ctx) const {
  if (deps_.cache == nullptr || deps_.source == nullptr) {
    return std::make_shared<const contract::Hosts>(contract::IndexHosts({}));
  }
  return deps_.cache->Get(ctx, *deps_.source);
}

l10n::Result<std::vector<contract::HostMark>> HostCases::Marks(const base::Context& ctx) const {
  auto index = Index(ctx);
  if (!index) return std::unexpected(index.error());
  return (*index)->Marks();
}

l10n::Result<std::vector<HostDiff>> HostCases::Diffs(const base::Context& ctx,
                                                     const contract::Node& node) const {
  auto index = Index(ctx);
  if (!index) return std::unexpected(index.error());
  std::vector<HostDiff> kept;
  for (const contract::HostMark& mark : (*index)->Marks()) {
    if (!contract::Covers(node, mark.key)) continue;
    for (const std::string& other : mark.others) {
      if (auto d = HostDiffOf(**index, mark.key, other)) kept.push_back(std::move(*d));
    }
  }
  return WithSequences(ctx, std::move(kept));
}

l10n::Result<std::optional<HostDiff>> HostCases::Diff(const base::Context& ctx,
                                                      const contract::Key& key,
                                                      const std::string& other) const {
  auto index = Index(ctx);
  if (!index) return std::unexpected(index.error());
  auto found = HostDiffOf(**index, key, other);
  if (!found) return std::optional<HostDiff>();
  std::vector<HostDiff> one;
  one.push_back(std::move(*found));
  auto filled = WithSequences(ctx, std::move(one));
  if (!filled) return std::unexpected(filled.error());
  return std::optional<HostDiff>(std::move(filled->front()));
}

l10n::Result<std::vector<contract::Peer>> HostCases::Peers(const base::Context& ctx,
                                                           const std::string& host) const {
  auto index = Index(ctx);
  if (!index) return std::unexpected(index.error());
  return (*index)->Peers(host);
}

l10n::Result<HostComparison> HostCases::Compare(const base::Context& ctx, const std::string& here,
                                                const std::string& there) const {
  auto index = Index(ctx);
  if (!index) return std::unexpected(index.error());
  HostComparison out{*index, (*index)->Compare(here, there)};
  return out;
}

l10n::Result<std::vector<HostDiff>> HostCases::WithSequences(const base::Context& ctx,
                                                             std::vector<HostDiff> diffs) const {
  if (diffs.empty() || deps_.contracts == nullptr) return diffs;
  std::vector<std::string> exchanges;
  exchanges.reserve(diffs.size() * 2);
  for (const HostDiff& d : diffs) {
    exchanges.push_back(d.here.last_match.exchange);
    exchanges.push_back(d.there.last_match.exchange);
  }
  auto sequences = deps_.contracts->Sequences(ctx, exchanges);
  if (!sequences) return std::unexpected(sequences.error());
  for (HostDiff& d : diffs) d.sequences = *sequences;
  return diffs;
}

}  // namespace dravo::app
