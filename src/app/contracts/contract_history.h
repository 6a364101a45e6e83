#pragma once

// The check of recorded history against the contracts: for one part of the contract tree it
// rebuilds from all stored responses the contracts whose backlog calls for it, feeds the other
// unchecked responses to their contracts, and reports its progress. The same machinery repairs,
// once at workspace open, contracts that hold fields of mixed types. One check or repair works
// at a time; each check runs on a thread of its own and yields to the live analyzer.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "app/contracts/contract_learning.h"
#include "app/hooks/contracts.h"
#include "domain/contract/history_store.h"

namespace dravo::app {

class LiveContractHistory final : public ContractHistory {
 public:
  // Exchanges read per page, and path templates filled per call, before the backlog is read.
  static constexpr int kPage = 128;
  static constexpr int kTemplateBatch = 500;
  static constexpr auto kProgressEvery = std::chrono::milliseconds(250);
  static constexpr auto kYield = std::chrono::milliseconds(20);

  // Without an analyzer (or one without a store) every check ends at once and finds nothing.
  LiveContractHistory(ContractLearning* analyzer, const ContractHistoryDeps& deps);
  ~LiveContractHistory() override;
  LiveContractHistory(const LiveContractHistory&) = delete;
  LiveContractHistory& operator=(const LiveContractHistory&) = delete;

  std::pair<ContractCheck, bool> Start(const contract::Node& scope) override;
  void Stop() override;
  std::optional<ContractCheck> Current() const override;
  l10n::Result<void> Repair(const base::Context& ctx) override;
  void Close() override;

 private:
  class Run;
  friend class Run;

  void Work(std::stop_token stop);
  void Publish(const ContractCheck& check);

  ContractLearning* analyzer_;
  ContractHistoryDeps deps_;

  std::mutex exclusive_;
  // Guards current_, started_ and worker_.
  mutable std::mutex mu_;
  ContractCheck current_;
  bool started_ = false;
  std::jthread worker_;
};

// The history check over the session's live analysis; checks nothing without it or without a
// contract store.
std::unique_ptr<ContractHistory> NewContractHistory(const ContractHistoryDeps& deps);

}  // namespace dravo::app
