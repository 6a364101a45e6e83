#pragma once

// The host comparison of an open workspace: the host index of its contracts, built on demand and
// kept until contracts may have changed, and the questions the contract pages ask of it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/contracts/contract_cases.h"
#include "base/context.h"
#include "domain/contract/hosts.h"
#include "domain/contract/repository.h"
#include "l10n/error.h"

namespace dravo::app {

using HostIndex = std::shared_ptr<const contract::Hosts>;

// The last index built, dropped by every change. A build that overlapped a reset answers its
// caller but is not kept, so an index older than the latest change is never served again.
class ContractHosts {
 public:
  void Reset();
  l10n::Result<HostIndex> Get(const base::Context& ctx, contract::HostSource& source);
  std::uint64_t Generation() const;

 private:
  mutable std::mutex mu_;
  std::uint64_t generation_ = 0;
  HostIndex index_;
};

// Summaries of all contracts, the baselines of just the comparable ones, then the index.
l10n::Result<HostIndex> BuildHosts(const base::Context& ctx, contract::HostSource& source);

// One endpoint compared with the same endpoint on another host; a side that is not indexed is an
// empty contract.
struct HostDiff {
  contract::Contract here;
  contract::Contract there;
  std::vector<contract::HostDiff> diffs;
  SequenceMap sequences;
};

// A comparison of two hosts with the index its pairs point into.
struct HostComparison {
  HostIndex index;
  contract::Comparison comparison;
};

struct HostCasesDeps {
  // Null in a session without a contract store: every answer comes from an empty index.
  ContractHosts* cache = nullptr;
  contract::HostSource* source = nullptr;
  contract::Repository* contracts = nullptr;
};

class HostCases {
 public:
  explicit HostCases(HostCasesDeps deps) : deps_(deps) {}

  l10n::Result<HostIndex> Index(const base::Context& ctx) const;
  l10n::Result<std::vector<contract::HostMark>> Marks(const base::Context& ctx) const;
  // Every compared pair under the node whose contracts differ, by host, then endpoint.
  l10n::Result<std::vector<HostDiff>> Diffs(const base::Context& ctx,
                                            const contract::Node& node) const;
  // None when the pair was never compared.
  l10n::Result<std::optional<HostDiff>> Diff(const base::Context& ctx, const contract::Key& key,
                                             const std::string& other) const;
  l10n::Result<std::vector<contract::Peer>> Peers(const base::Context& ctx,
                                                  const std::string& host) const;
  l10n::Result<HostComparison> Compare(const base::Context& ctx, const std::string& here,
                                       const std::string& there) const;

 private:
  l10n::Result<std::vector<HostDiff>> WithSequences(const base::Context& ctx,
                                                    std::vector<HostDiff> diffs) const;

  HostCasesDeps deps_;
};

}  // namespace dravo::app
