#pragma once

// Brings the contracts stored under an older contract model up to date, once per session: page
// by page it takes each outdated contract's newest checked response, reads its shape again and
// refreshes the contract from it under the analyzer's work lock, yielding to live analysis
// between pages. The refreshed contracts are announced together at the end of the pass.

#include <chrono>
#include <memory>

#include "app/contracts/contract_learning.h"
#include "app/hooks/contracts.h"
#include "domain/contract/history_store.h"

namespace dravo::app {

class LiveContractModelRefresh final : public ContractModelRefresh {
 public:
  static constexpr int kBatch = 16;
  static constexpr auto kPause = std::chrono::milliseconds(20);

  // Without an analyzer or a store the pass does nothing.
  LiveContractModelRefresh(ContractLearning* analyzer, contract::ModelStore* store,
                           logging::Logger logger)
      : analyzer_(analyzer), store_(store), logger_(std::move(logger)) {}

  void Run(const base::Context& ctx) override;

 private:
  std::optional<contract::Contract> Refresh(const base::Context& ctx, const contract::Key& key);
  bool Rest(const base::Context& ctx);

  ContractLearning* analyzer_;
  contract::ModelStore* store_;
  logging::Logger logger_;
};

std::unique_ptr<ContractModelRefresh> NewContractModelRefresh(const ContractModelRefreshDeps& deps);

}  // namespace dravo::app
